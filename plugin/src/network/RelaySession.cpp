/*
 * Runs the relay exchange as a chain of asynchronous steps on one event loop. run starts the name
 * lookup, and each handler checks its error and then starts the next step with a handler bound to
 * shared_from_this. An error returns without starting anything, so the chain stops and the session
 * goes with its last handler. Up to the TLS handshake the TCP stream's expiry bounds each step;
 * after it, the websocket's own timeouts do. buffer_ and outgoing_ serve every read and write,
 * which alternate so neither is touched while an operation uses it.
 */
#include "network/RelaySession.hpp"

#include "network/HostNameResolution.hpp"
#include "network/HttpsSessionSetup.hpp"
#include "network/RelayMessages.hpp"
#include "network/RootCertificates.hpp"

#include "json/JsonFunctions.hpp"

#include "GSRoot/Guid.hpp"

#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <utility>

namespace veltrano::websockets {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// sslContext_ is declared before ws_, so it is already set when ws_ is built from *sslContext_.
session::session(net::io_context& ioContext, std::shared_ptr<ssl::context> sslContext, RelayTimeLimits limits)
    : sslContext_(std::move(sslContext)), resolver_(net::make_strand(ioContext)),
      ws_(net::make_strand(ioContext), *sslContext_), limits_(limits) {}

void session::run(const char* host, const char* port, RelayReplyProducer replyProducer,
                  RelayRegistrationCallback onRegistered) {
    host_ = host;
    replyProducer_ = std::move(replyProducer);
    onRegistered_ = std::move(onRegistered);
    resolver_.async_resolve(NameToResolve(host), port,
                            beast::bind_front_handler(&session::on_resolve, shared_from_this()));
}

void session::on_resolve(beast::error_code ec, tcp::resolver::results_type results) {
    if (ec)
        return;
    // One limit covers the whole connect, including trying each resolved address in turn.
    beast::get_lowest_layer(ws_).expires_after(limits_.connect);
    beast::get_lowest_layer(ws_).async_connect(
        results, beast::bind_front_handler(&session::on_connect, shared_from_this()));
}

void session::on_connect(beast::error_code ec, tcp::resolver::results_type::endpoint_type endpoint) {
    if (ec)
        return;
    // The server name and the name the certificate must carry are the host alone, without the port.
    const std::string serverName = host_;
    // For example, host h reached on port 443 becomes "h:443", the form the websocket handshake
    // sends as "Host".
    host_ += ":" + std::to_string(endpoint.port());
    beast::get_lowest_layer(ws_).expires_after(limits_.tlsHandshake);
    if (!SSL_set_tlsext_host_name(ws_.next_layer().native_handle(), serverName.c_str())) {
        // Pops the refusal off this thread's OpenSSL error queue; the exchange ends before
        // anything is sent.
        ERR_get_error();
        return;
    }
    // The chain check alone would accept a valid certificate of any other host.
    ws_.next_layer().set_verify_callback(ssl::host_name_verification(serverName));
    ws_.next_layer().async_handshake(
        ssl::stream_base::client, beast::bind_front_handler(&session::on_ssl_handshake, shared_from_this()));
}

void session::on_ssl_handshake(beast::error_code ec) {
    if (ec)
        return;
    // From here on the websocket keeps its own limits: one for its handshakes, none while it waits.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = limits_.websocketHandshake;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(beast::http::field::user_agent, std::string(httpsUserAgent) + relayUserAgentSuffix);
    }));
    ws_.read_message_max(relayMaxMessageBytes);
    ws_.async_handshake(host_, "/ws", beast::bind_front_handler(&session::on_handshake, shared_from_this()));
}

void session::on_handshake(beast::error_code ec) {
    if (ec)
        return;
    ws_.async_read(buffer_, beast::bind_front_handler(&session::on_app_id, shared_from_this()));
}

void session::on_app_id(beast::error_code ec, std::size_t) {
    if (ec)
        return;
    const std::string received = beast::buffers_to_string(buffer_.data());
    // Emptying the buffer lets the next read start from nothing instead of appending to this
    // message.
    buffer_.consume(buffer_.size());
    // The message is read as a zero-terminated text. One that holds no GUID hands out no app id: a page
    // opened with a made-up id would wait for addresses that can never reach this add-on.
    GS::Guid appId;
    // Returning here sends no Registration and reads no further, so the exchange ends silently.
    if (!GS::Guid::TryParse(GS::UniString(received.c_str(), GS::CC_System), appId) || appId.IsNull())
        return;
    appId_ = GSGuid2APIGuid(appId);

    Registration registration;
    registration.Success.Set(true);
    registration.AppId.Set(appId);
    outgoing_ = zorvane::json::ToJsonString(registration, true).ToCStr(GS::CC_System);
    ws_.text(true);
    ws_.async_write(net::buffer(outgoing_),
                    beast::bind_front_handler(&session::on_registration, shared_from_this()));
}

void session::on_registration(beast::error_code ec, std::size_t) {
    if (ec)
        return;
    // Whatever the caller's callback does, the connection goes on waiting for pushes.
    try {
        // The callback runs only after the Registration was written, so the app id it gets is one
        // the relay has been told was taken.
        if (onRegistered_)
            onRegistered_(appId_);
    } catch (...) {
    }
    ReadNext();
}

void session::on_read(beast::error_code ec, std::size_t) {
    if (ec)
        return;
    const std::string received = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    try {
        // A producer that throws ends the exchange: the pushed message gets no reply and no read
        // follows.
        outgoing_ = replyProducer_(received);
    } catch (...) {
        return;
    }
    ws_.text(true);
    ws_.async_write(net::buffer(outgoing_),
                    beast::bind_front_handler(&session::on_write, shared_from_this()));
}

void session::on_write(beast::error_code ec, std::size_t) {
    if (ec)
        return;
    // Reading only after the write completed keeps outgoing_ unchanged while it is being sent.
    ReadNext();
}

void session::ReadNext() {
    ws_.async_read(buffer_, beast::bind_front_handler(&session::on_read, shared_from_this()));
}

void RunRelayThread(std::string host, std::string port, RelayReplyProducer replyProducer,
                    std::shared_ptr<net::io_context> eventLoop, RelayRegistrationCallback onRegistered,
                    RelayTimeLimits limits) {
    try {
        auto sslContext = std::make_shared<ssl::context>(ssl::context::tlsv12_client);
        load_root_certificates(*sslContext);
        {
            // The local pointer goes at the end of this block, so from then on only the pending
            // handlers own the session and it ends with the exchange.
            auto relaySession = std::make_shared<session>(*eventLoop, sslContext, limits);
            relaySession->run(host.c_str(), port.c_str(), std::move(replyProducer), std::move(onRegistered));
        }
        // Returns once no step is pending: the exchange has ended or the loop was stopped.
        eventLoop->run();
    } catch (...) {
        // The relay fails silently; the add-on goes on without pushes.
    }
}

} // namespace veltrano::websockets
