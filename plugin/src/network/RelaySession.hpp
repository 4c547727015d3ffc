#pragma once

#include "network/NetworkTimeLimits.hpp"

#include "HostInterface/APIGuid.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace veltrano::websockets {

// From a text the relay pushed (bytes in the system code page) to the reply the relay gets for it.
using RelayReplyProducer = std::function<std::string(const std::string& received)>;
// Takes the app id once the relay has registered the add-on.
using RelayRegistrationCallback = std::function<void(API_Guid appId)>;

// The largest message the relay may send; a larger one ends the exchange.
inline constexpr std::size_t relayMaxMessageBytes = 0x1000000;
// The "User-Agent" of the websocket handshake.
inline constexpr const char* relayUserAgentSuffix = " websocket-client-async-ssl";

// The exchange with the maker's relay, on the relay thread: name lookup, TCP connect, TLS and websocket
// handshakes, then the relay's first message (the app id), answered with a Registration, then one
// TextureResult for every message the relay pushes, in order. Every step is asynchronous on the relay's event
// loop, so stopping the loop ends the exchange in any state. (The one wait that nothing can cut short is a
// name lookup that the system resolver is working on: destroying the loop waits for its answer.) Any error
// ends the exchange silently: nothing is reported, retried or reconnected.
//
// Always owned through shared pointers; every pending step holds one, so the session lives as long as the
// exchange (or, after the loop has been stopped, until the loop is destroyed).
class session : public std::enable_shared_from_this<session> {
public:
    // The TLS context is shared, so that a session that outlives the thread's procedure still has it.
    session(boost::asio::io_context& ioContext, std::shared_ptr<boost::asio::ssl::context> sslContext,
            RelayTimeLimits limits = {});

    // Stores host and callbacks and starts the name lookup; returns at once.
    void run(const char* host, const char* port, RelayReplyProducer replyProducer,
             RelayRegistrationCallback onRegistered);

    void on_resolve(boost::beast::error_code ec, boost::asio::ip::tcp::resolver::results_type results);
    void on_connect(boost::beast::error_code ec, boost::asio::ip::tcp::resolver::results_type::endpoint_type);
    void on_ssl_handshake(boost::beast::error_code ec);
    // The websocket is open: reads the relay's first message.
    void on_handshake(boost::beast::error_code ec);
    // The first message, the app id: writes the Registration.
    void on_app_id(boost::beast::error_code ec, std::size_t bytesTransferred);
    // The Registration is out: hands over the app id, then waits for pushes.
    void on_registration(boost::beast::error_code ec, std::size_t bytesTransferred);
    void on_read(boost::beast::error_code ec, std::size_t bytesTransferred);
    void on_write(boost::beast::error_code ec, std::size_t bytesTransferred);

private:
    using RelayStream = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

    void ReadNext();

    std::shared_ptr<boost::asio::ssl::context> sslContext_;
    boost::asio::ip::tcp::resolver resolver_;
    RelayStream ws_;
    boost::beast::flat_buffer buffer_;
    // The relay host; from the TCP connect on followed by ":" and the port, as the "Host" field wants it.
    std::string host_;
    RelayReplyProducer replyProducer_;
    RelayRegistrationCallback onRegistered_;
    RelayTimeLimits limits_;
    API_Guid appId_;
    // What is being written; it must stay unchanged until its write has completed.
    std::string outgoing_;
};

// The relay thread's procedure: sets up TLS 1.2 with the built-in root store, starts a session on the given
// event loop and runs the loop until the exchange has ended or the loop is stopped. Nothing leaves it as an
// exception.
void RunRelayThread(std::string host, std::string port, RelayReplyProducer replyProducer,
                    std::shared_ptr<boost::asio::io_context> eventLoop,
                    RelayRegistrationCallback onRegistered, RelayTimeLimits limits = {});

} // namespace veltrano::websockets
