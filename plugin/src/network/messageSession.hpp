#pragma once

#include "network/HttpsRequest.hpp"
#include "network/HttpsSessionSetup.hpp"
#include "network/TlsClientContext.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// One HTTPS exchange whose response body is kept in memory (at most 8 MiB). The session is always owned
// through shared pointers and hands one to every pending step, so it lives until its last step has ended.
// It borrows the event loop and the TLS context; the caller keeps both alive until the loop has stopped.
class messageSession : public std::enable_shared_from_this<messageSession> {
public:
    messageSession(boost::asio::io_context& ioContext, std::shared_ptr<TlsClientContext> tls);

    // Starts the exchange and returns at once; the steps run when the caller runs the event loop.
    void run(const char* host, const char* port, const char* target, int version,
             boost::beast::http::verb verb, const char* body, std::size_t bodyLength,
             HeaderFields extraHeaders);

    void on_resolve(boost::beast::error_code ec, boost::asio::ip::tcp::resolver::results_type results);
    void on_connect(boost::beast::error_code ec, boost::asio::ip::tcp::resolver::results_type::endpoint_type);
    void on_handshake(boost::beast::error_code ec);
    void on_write(boost::beast::error_code ec, std::size_t bytesTransferred);
    void on_read(boost::beast::error_code ec, std::size_t bytesTransferred);
    // The last step of both session kinds: the outcome of the TLS shutdown changes nothing.
    static void on_shutdown(boost::beast::error_code ec);

    // Valid once the event loop has returned.
    HttpsPostResult get_result() const;

private:
    void fail(HttpsFailure failure, std::string_view failureText, const boost::beast::error_code& ec);

    std::shared_ptr<TlsClientContext> tls_;
    // The host and port a kept TLS session is for.
    std::string server_;
    boost::asio::ip::tcp::resolver resolver_;
    HttpsStream stream_;
    boost::beast::flat_buffer buffer_;
    boost::beast::http::request<boost::beast::http::string_body> req_;
    boost::beast::http::response<boost::beast::http::string_body> res_;
    std::string text_;
    std::int32_t status_ = 0;
    HttpsFailure failure_ = HttpsFailure::NotSent;
    boost::beast::http::verb verb_ = boost::beast::http::verb::unknown;
};
