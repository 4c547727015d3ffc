#pragma once

#include "testing/TestCertificates.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

// What every TLS server of the tests and the stand-in service sets up the same way before it serves.
namespace zvtest {

// A server's TLS context that presents the identity's certificate chain and private key and refuses the
// protocol versions before TLS 1.2.
boost::asio::ssl::context MakeServerTlsContext(const KeyAndCertificate& identity);

// Opens the acceptor on the endpoint and listens. The address may be taken again while connections of an
// earlier server linger in TIME_WAIT, so that tests can bind the same port one after another. Throws
// boost::system::system_error when the endpoint cannot be bound.
void ListenOn(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp::endpoint& endpoint);

// Makes an accepted connection send each write at once. Without it a write that follows an earlier one
// still unacknowledged (the answer after the TLS session tickets, a body after its head) waits for the
// client's acknowledgement, which the client may delay by some 40 ms: a server that measures or tests
// clients must not add that wait to what it measures.
void SendWithoutDelay(boost::asio::ip::tcp::socket& connection);

} // namespace zvtest
