#include "network/messageSession.hpp"

#include "network/HostNameResolution.hpp"

#include "network/NetworkTimeLimits.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <utility>

namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

messageSession::messageSession(boost::asio::io_context& ioContext, std::shared_ptr<TlsClientContext> tls)
    : tls_(std::move(tls)), resolver_(ioContext), stream_(ioContext, tls_->Context()) {}

void messageSession::run(const char* host, const char* port, const char* target, int version, http::verb verb,
                         const char* body, std::size_t bodyLength, HeaderFields extraHeaders) {
    verb_ = verb;
    if (!PrepareTlsForHost(stream_, host))
        return;
    server_ = std::string(host) + ":" + port;
    PrepareRequest(req_, host, target, version, verb, body, bodyLength, extraHeaders);
    beast::error_code ec;
    // The lookup runs here, on the thread that waits for the whole exchange anyway; an asynchronous one
    // would start a thread for each request. Its outcome goes on as the first step.
    auto results = resolver_.resolve(NameToResolve(host), port, ec);
    boost::asio::post(
        resolver_.get_executor(),
        beast::bind_front_handler(&messageSession::on_resolve, shared_from_this(), ec, std::move(results)));
}

void messageSession::on_resolve(beast::error_code ec, tcp::resolver::results_type results) {
    if (ec)
        return fail(HttpsFailure::Unreachable, httpsFailureTexts::resolve, ec);
    beast::get_lowest_layer(stream_).expires_after(networkTimeLimits::connect);
    beast::get_lowest_layer(stream_).async_connect(
        results, beast::bind_front_handler(&messageSession::on_connect, shared_from_this()));
}

void messageSession::on_connect(beast::error_code ec, tcp::resolver::results_type::endpoint_type) {
    if (ec)
        return fail(HttpsFailure::Unreachable, httpsFailureTexts::connect, ec);
    beast::get_lowest_layer(stream_).expires_after(networkTimeLimits::handshake);
    SendWithoutDelay(stream_);
    tls_->OfferSession(stream_.native_handle(), server_);
    stream_.async_handshake(ssl::stream_base::client,
                            beast::bind_front_handler(&messageSession::on_handshake, shared_from_this()));
}

void messageSession::on_handshake(beast::error_code ec) {
    if (ec)
        return fail(HttpsFailure::Handshake, httpsFailureTexts::handshake, ec);
    beast::get_lowest_layer(stream_).expires_after(networkTimeLimits::write);
    http::async_write(stream_, req_,
                      beast::bind_front_handler(&messageSession::on_write, shared_from_this()));
}

void messageSession::on_write(beast::error_code ec, std::size_t) {
    if (ec)
        return fail(HttpsFailure::Exchange, httpsFailureTexts::write, ec);
    beast::get_lowest_layer(stream_).expires_after(networkTimeLimits::postResponse);
    http::async_read(stream_, buffer_, res_,
                     beast::bind_front_handler(&messageSession::on_read, shared_from_this()));
}

void messageSession::on_read(beast::error_code ec, std::size_t) {
    if (ec)
        return fail(HttpsFailure::Exchange, httpsFailureTexts::read, ec);
    status_ = static_cast<std::int32_t>(res_.result_int());
    text_ = res_.body();
    failure_ = HttpsFailure::None;

    // The server's session tickets came before its response, so the session is complete now.
    tls_->KeepSession(stream_.native_handle(), server_);
    // Closing first makes the TLS shutdown below end at once instead of waiting for the server's closing
    // message; the outcome is already complete.
    beast::get_lowest_layer(stream_).expires_never();
    beast::get_lowest_layer(stream_).socket().close();
    stream_.async_shutdown(
        [self = shared_from_this()](beast::error_code shutdownEc) { on_shutdown(shutdownEc); });
}

void messageSession::on_shutdown(beast::error_code) {
    // End of stream is the normal outcome, and any other changes nothing: the result was complete when the
    // response had been read, and the socket is closed already.
}

HttpsPostResult messageSession::get_result() const {
    return {text_, status_, failure_};
}

void messageSession::fail(HttpsFailure failure, std::string_view failureText, const beast::error_code& ec) {
    failure_ = failure;
    status_ = -1;
    text_ = std::string(failureText) + ec.message();
}
