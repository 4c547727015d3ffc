#pragma once

#include "network/BufferedFileBody.hpp"
#include "network/HttpsRequest.hpp"
#include "network/HttpsSessionSetup.hpp"
#include "network/TlsClientContext.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

// One HTTPS exchange whose response body is written to a file as it arrives, within the size and pace of its
// DownloadLimits: read from the connection in pieces of up to 64 KiB and written to the file in blocks of
// BufferedFileBody's size.
// Owned and kept alive like messageSession; the file closes when the session is destroyed.
class streamedResponseSession : public std::enable_shared_from_this<streamedResponseSession> {
public:
    streamedResponseSession(boost::asio::io_context& ioContext, std::shared_ptr<TlsClientContext> tls);

    // Starts the exchange and returns at once; destinationPath is opened for the body before anything is
    // sent. With readBack false the result's text stays empty instead of holding the file's content.
    void run(const char* host, const char* port, const char* target, int version,
             boost::beast::http::verb verb, const char* body, std::size_t bodyLength,
             HeaderFields extraHeaders, const char* destinationPath, bool readBack = true,
             DownloadLimits limits = {});

    void on_resolve(boost::beast::error_code ec, boost::asio::ip::tcp::resolver::results_type results);
    void on_connect(boost::beast::error_code ec, boost::asio::ip::tcp::resolver::results_type::endpoint_type);
    void on_handshake(boost::beast::error_code ec);
    void on_write(boost::beast::error_code ec, std::size_t bytesTransferred);
    void on_read(boost::beast::error_code ec, std::size_t bytesTransferred);

    // Valid once the event loop has returned.
    HttpsDownloadResult get_result() const;

private:
    using Clock = std::chrono::steady_clock;

    // The response is read piece by piece, each read bounded by the moment at which too few bytes would
    // have arrived within the rate window.
    void read_next_piece();
    Clock::time_point progress_deadline();
    void on_read_piece(boost::beast::error_code ec, std::size_t bytesTransferred);
    std::string read_back_file();
    void fail(std::string_view failureText, const boost::beast::error_code& ec);

    std::shared_ptr<TlsClientContext> tls_;
    // The host and port a kept TLS session is for.
    std::string server_;
    boost::asio::ip::tcp::resolver resolver_;
    HttpsStream stream_;
    boost::beast::flat_buffer buffer_;
    boost::beast::http::request<boost::beast::http::string_body> req_;
    boost::beast::http::response_parser<BufferedFileBody> parser_;
    std::string text_;
    std::int32_t status_ = 0;
    HeaderFields headers_;
    boost::beast::http::verb verb_ = boost::beast::http::verb::unknown;
    bool readBack_ = true;
    DownloadLimits limits_;
    // When the response began to be awaited, and the pieces that arrived since (time, byte count), the
    // oldest dropped once newer ones alone make up the minimum.
    Clock::time_point readStart_;
    std::deque<std::pair<Clock::time_point, std::size_t>> arrivals_;
};
