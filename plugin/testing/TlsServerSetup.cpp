/*
 * Holds the setup steps the tests' TLS servers share: a server context with an identity that
 * accepts TLS 1.2 and later only, an acceptor opened, made reusable, bound and set listening in
 * that order, and no-delay on accepted sockets. Context and acceptor failures throw; only the
 * no-delay step swallows its error.
 */
#include "testing/TlsServerSetup.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/socket_base.hpp>

namespace asio = boost::asio;
namespace ssl = asio::ssl;

namespace zvtest {

ssl::context MakeServerTlsContext(const KeyAndCertificate& identity) {
    ssl::context context(ssl::context::tls_server);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // The chain goes in before the key, so the key is loaded against a certificate already in the
    // context.
    context.use_certificate_chain(asio::buffer(identity.certificatePem));
    context.use_private_key(asio::buffer(identity.privateKeyPem), ssl::context::pem);
    return context;
}

void ListenOn(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint) {
    acceptor.open(endpoint.protocol());
    // The option must be set between open and bind; once bound it no longer affects the address
    // taken.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
}

void SendWithoutDelay(asio::ip::tcp::socket& connection) {
    // A connection that the client has already closed again cannot be set; it ends at its first read.
    boost::system::error_code ignored;
    connection.set_option(asio::ip::tcp::no_delay(true), ignored);
}

} // namespace zvtest
