#include "network/streamedResponseSession.hpp"

#include "network/HostNameResolution.hpp"

#include "network/NetworkTimeLimits.hpp"
#include "network/messageSession.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/file_base.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

streamedResponseSession::streamedResponseSession(boost::asio::io_context& ioContext,
                                                 std::shared_ptr<TlsClientContext> tls)
    : tls_(std::move(tls)), resolver_(ioContext), stream_(ioContext, tls_->Context()) {}

void streamedResponseSession::run(const char* host, const char* port, const char* target, int version,
                                  http::verb verb, const char* body, std::size_t bodyLength,
                                  HeaderFields extraHeaders, const char* destinationPath, bool readBack,
                                  DownloadLimits limits) {
    verb_ = verb;
    readBack_ = readBack;
    limits_ = limits;
    if (!PrepareTlsForHost(stream_, host))
        return;
    server_ = std::string(host) + ":" + port;
    PrepareRequest(req_, host, target, version, verb, body, bodyLength, extraHeaders);

    // The parser refuses a Content-Length above the limit before any body byte, and any other body as soon
    // as it would grow beyond it, so the file never holds more.
    parser_.body_limit(limits_.maxBodyBytes);
    // An empty buffer would be read into 512 bytes at a time.
    buffer_.reserve(downloadReadSize);
    beast::error_code ec;
    parser_.get().body().open(destinationPath, beast::file_mode::write, ec);
    if (ec)
        return fail(httpsFailureTexts::openFile, ec);

    // The lookup runs here, on the thread that waits for the whole exchange anyway; an asynchronous one
    // would start a thread for each request. Its outcome goes on as the first step.
    auto results = resolver_.resolve(NameToResolve(host), port, ec);
    boost::asio::post(resolver_.get_executor(),
                      beast::bind_front_handler(&streamedResponseSession::on_resolve, shared_from_this(), ec,
                                                std::move(results)));
}

void streamedResponseSession::on_resolve(beast::error_code ec, tcp::resolver::results_type results) {
    if (ec)
        return fail(httpsFailureTexts::resolve, ec);
    beast::get_lowest_layer(stream_).expires_after(networkTimeLimits::connect);
    beast::get_lowest_layer(stream_).async_connect(
        results, beast::bind_front_handler(&streamedResponseSession::on_connect, shared_from_this()));
}

void streamedResponseSession::on_connect(beast::error_code ec, tcp::resolver::results_type::endpoint_type) {
    if (ec)
        return fail(httpsFailureTexts::connect, ec);
    beast::get_lowest_layer(stream_).expires_after(networkTimeLimits::handshake);
    SendWithoutDelay(stream_);
    tls_->OfferSession(stream_.native_handle(), server_);
    stream_.async_handshake(
        ssl::stream_base::client,
        beast::bind_front_handler(&streamedResponseSession::on_handshake, shared_from_this()));
}

void streamedResponseSession::on_handshake(beast::error_code ec) {
    if (ec)
        return fail(httpsFailureTexts::handshake, ec);
    beast::get_lowest_layer(stream_).expires_after(networkTimeLimits::write);
    http::async_write(stream_, req_,
                      beast::bind_front_handler(&streamedResponseSession::on_write, shared_from_this()));
}

void streamedResponseSession::on_write(beast::error_code ec, std::size_t) {
    if (ec)
        return fail(httpsFailureTexts::write, ec);
    readStart_ = Clock::now();
    read_next_piece();
}

streamedResponseSession::Clock::time_point streamedResponseSession::progress_deadline() {
    // Going back from the newest piece, the first at which the minimum is made up: the rate holds until a
    // window after it. Older pieces can no longer matter, since that point only ever moves forward.
    std::uint64_t bytes = 0;
    for (auto piece = arrivals_.rbegin(); piece != arrivals_.rend(); ++piece) {
        bytes += piece->second;
        if (bytes >= limits_.minBytes) {
            const Clock::time_point madeUp = piece->first;
            arrivals_.erase(arrivals_.begin(), std::prev(piece.base()));
            return madeUp + limits_.rateWindow;
        }
    }
    return readStart_ + limits_.rateWindow;
}

void streamedResponseSession::read_next_piece() {
    beast::get_lowest_layer(stream_).expires_at(progress_deadline());
    http::async_read_some(
        stream_, buffer_, parser_,
        beast::bind_front_handler(&streamedResponseSession::on_read_piece, shared_from_this()));
}

void streamedResponseSession::on_read_piece(beast::error_code ec, std::size_t bytesTransferred) {
    if (!ec && bytesTransferred > 0)
        arrivals_.emplace_back(Clock::now(), bytesTransferred);
    if (!ec && !parser_.is_done())
        return read_next_piece();
    on_read(ec, bytesTransferred);
}

void streamedResponseSession::on_read(beast::error_code ec, std::size_t) {
    if (ec == beast::error::timeout) {
        status_ = -1;
        text_ = std::string(httpsFailureTexts::tooSlow) + "fewer than " + std::to_string(limits_.minBytes) +
                " bytes arrived within " + std::to_string(limits_.rateWindow.count()) + " ms";
        return;
    }
    if (ec == http::error::body_limit) {
        status_ = -1;
        text_ = std::string(httpsFailureTexts::tooLarge) + "the body is larger than " +
                std::to_string(limits_.maxBodyBytes) + " bytes";
        return;
    }
    if (ec)
        return fail(httpsFailureTexts::read, ec);
    status_ = static_cast<std::int32_t>(parser_.get().result_int());
    if (readBack_)
        text_ = read_back_file();
    headers_.clear();
    for (const auto& field : parser_.get())
        headers_.emplace_back(std::string(field.name_string()), std::string(field.value()));

    // The server's session tickets came before its response, so the session is complete now.
    tls_->KeepSession(stream_.native_handle(), server_);
    beast::get_lowest_layer(stream_).expires_never();
    beast::get_lowest_layer(stream_).socket().close();
    stream_.async_shutdown([self = shared_from_this()](beast::error_code shutdownEc) {
        messageSession::on_shutdown(shutdownEc);
    });
}

std::string streamedResponseSession::read_back_file() {
    // Failures here are not reported: an unreadable size counts as 0 and leaves the text empty.
    auto& file = parser_.get().body().file();
    beast::error_code ec;
    const std::uint64_t size = file.size(ec);
    if (ec || size == 0)
        return {};
    std::vector<char> block(static_cast<std::size_t>(size));
    file.seek(0, ec);
    if (ec)
        return {};
    const std::size_t bytesRead = file.read(block.data(), block.size(), ec);
    return std::string(block.data(), ec ? 0 : bytesRead);
}

HttpsDownloadResult streamedResponseSession::get_result() const {
    return {text_, status_, headers_};
}

void streamedResponseSession::fail(std::string_view failureText, const beast::error_code& ec) {
    status_ = -1;
    text_ = std::string(failureText) + ec.message();
}
