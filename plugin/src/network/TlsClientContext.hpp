#pragma once

#include <boost/asio/ssl/context.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// The client side of TLS that the HTTPS requests share: one context that trusts the root store (see
// RootCertificates.hpp), and per server (host name and port) the session it gave last. A request that
// finds a session for its server offers it, and when the server takes it up the handshake resumes that
// session instead of being done in full: no certificate is sent or checked again, since the session was
// made by a handshake that checked the server's chain and host name for that same server under the same
// trust. A server takes up only a session it made itself; any other handshake is done in full, with every
// check.
class TlsClientContext {
public:
    // Sets up the context with the trusted roots and verification of the server's chain. Throws
    // boost::system::system_error when the roots cannot be read.
    TlsClientContext();
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    boost::asio::ssl::context& Context() { return context_; }

    // Offers the session kept for server ("host:port") to the connection before its handshake. A kept
    // session is offered once: the server gives a new one with every connection.
    void OfferSession(SSL* connection, const std::string& server);

    // Keeps the connection's session for the next connection to server, when the server made it
    // resumable. Called once the response has been read, by when the server's session tickets have been
    // taken in.
    void KeepSession(SSL* connection, const std::string& server);

private:
    boost::asio::ssl::context context_;
    std::mutex mutex_;
    std::map<std::string, SSL_SESSION*> sessions_;
};

// The context for a request set up now. Every request shares it for as long as the trusted roots stay the
// same; safe to call on several threads at once. Throws as TlsClientContext's constructor does.
std::shared_ptr<TlsClientContext> SharedTlsClientContext();
