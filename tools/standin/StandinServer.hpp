#pragma once

#include "standin/RequestHead.hpp"
#include "standin/ServiceRouter.hpp"

#include "testing/TestCertificates.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standin {

// How much one connection may send and how long it may take.
struct ServerLimits {
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxBodyBytes = 1024 * 1024;
    // The whole exchange: handshake, request, response and closing. A client that goes silent is cut off
    // then, so that it holds nothing for longer.
    std::chrono::milliseconds connectionTime{std::chrono::seconds(30)};
};

// Receives one line per request served or refused. Called on the server's thread.
using RequestLog = std::function<void(const std::string& line)>;

// A connection as the server holds it.
using TlsConnection = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// A part of the service that serves connections of its own instead of single requests (the relay's
// websockets): it takes over each connection whose request's path is `path`, with the bytes read from it
// so far (the request's head and whatever came after it) and the parsed head. The connection is then no
// longer bound by the server's connection time.
struct ConnectionTakeover {
    std::string path;
    std::function<boost::asio::awaitable<void>(std::shared_ptr<TlsConnection> connection,
                                               std::string received, RequestHead head)>
        serve;
};

struct ServerHooks {
    std::vector<ConnectionTakeover> takeovers;
    // Asked for every new connection before its TLS handshake: true holds the connection without taking
    // part in the handshake, until the client closes it or the server stops.
    std::function<bool()> holdBeforeTls;
    // Asked for every new connection before its TLS handshake: a text is written as it is, without TLS,
    // and the connection closed, as a plain HTTP server answers.
    std::function<std::optional<std::string>()> answerWithoutTls;
};

// An HTTPS server on one address, run on a thread of its own. Each connection carries one request: the
// server reads its head and body within the limits, lets the router answer, writes the response and closes.
// Connections are served side by side, so a client that stalls delays no other. Nothing a client sends
// ends the server: what cannot be read is answered with an error status or dropped, and logged.
class StandinServer {
public:
    // Listens on address:port (port 0 picks a free one) with the identity's certificate chain and key.
    // Throws std::invalid_argument when address is no IP address, boost::system::system_error when it
    // cannot be bound.
    StandinServer(const zvtest::KeyAndCertificate& identity, const std::string& address, unsigned short port,
                  ServiceRouter router, RequestLog log, ServerLimits limits = {}, ServerHooks hooks = {});
    // Stops serving: open connections are dropped.
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    unsigned short Port() const { return port_; }

private:
    boost::asio::awaitable<void> AcceptConnections();
    boost::asio::awaitable<void> Serve(boost::asio::ip::tcp::socket socket);
    void Log(const std::string& line) const;

    const ServiceRouter router_;
    const RequestLog log_;
    const ServerLimits limits_;
    const ServerHooks hooks_;
    boost::asio::ssl::context sslContext_;
    boost::asio::io_context ioContext_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::thread thread_;
};

} // namespace standin
