#pragma once

#include "network/HttpsRequest.hpp"
#include "testing/TestCertificates.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

// How the server treats each connection it accepts.
enum class ServerConduct {
    Respond,              // TLS handshake, read the request, write the response, close
    RespondAndStayOpen,   // as Respond, but never close: a response that stops short stalls the client
    StallBeforeHandshake, // accept the connection and say nothing
    StallBeforeReading,   // complete the handshake and never read
    StallAfterRequest,    // read the whole request and never answer
};

// An HTTPS server on a loopback address, run on its own thread, for tests of the add-on's clients. It
// presents the given certificate, answers every request with the same raw response bytes, and records
// each request exactly as it arrived (head and body).
class LoopbackTlsServer {
public:
    // Listens on address:port; port 0 picks a free one. Throws boost::system::system_error when the
    // address cannot be bound (port 443 needs root).
    explicit LoopbackTlsServer(const KeyAndCertificate& identity, const std::string& address = "127.0.0.1",
                               unsigned short port = 0);
    ~LoopbackTlsServer();
    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    unsigned short Port() const { return port_; }

    void SetConduct(ServerConduct conduct);
    void SetResponse(std::string rawResponse);

    std::vector<std::string> Requests() const;
    int AcceptedConnections() const;
    // The handshakes that resumed a session this server had made, instead of being done in full.
    int ResumedHandshakes() const;

private:
    boost::asio::awaitable<void> AcceptConnections();
    boost::asio::awaitable<void> Serve(boost::asio::ip::tcp::socket socket);

    boost::asio::ssl::context sslContext_;
    boost::asio::io_context ioContext_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;

    mutable std::mutex mutex_;
    ServerConduct conduct_ = ServerConduct::Respond;
    std::string response_;
    std::vector<std::string> requests_;
    int acceptedConnections_ = 0;
    int resumedHandshakes_ = 0;

    std::thread thread_;
};

// A complete HTTP/1.1 response with a "Content-Length" field, the extra fields in order, and body.
std::string MakeHttpResponse(int status, const std::string& reason, const std::string& body,
                             const HeaderFields& extraFields = {});

} // namespace zvtest
