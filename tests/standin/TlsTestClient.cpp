/*
 * Gives tests a raw client that connects to a loopback port, sends exact byte pieces, and collects
 * everything the server sends until it closes. Each call runs its own io_context with one detached
 * coroutine, bounded by run_for, and returns what the coroutine filled in. The TLS variant checks
 * the server's certificate for the given name and reports handshake failure separately. The plain
 * TCP variant reports whether the server closed the connection within the wait.
 */
#include "TlsTestClient.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace standintest {
namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

tcp::endpoint Loopback(unsigned short port) {
    return {asio::ip::make_address("127.0.0.1"), port};
}

} // namespace

TlsExchange ExchangeOverTls(unsigned short port, const std::string& caPem,
                            const std::vector<std::string>& pieces, const std::string& hostName,
                            std::chrono::milliseconds pause) {
    asio::io_context io;
    // Trusts only the given authority, so a certificate issued by any other authority fails the
    // handshake.
    ssl::context context(ssl::context::tls_client);
    context.add_certificate_authority(asio::buffer(caPem));
    context.set_verify_mode(ssl::verify_peer);
    ssl::stream<tcp::socket> stream(io, context);
    // Sends the name as SNI and checks the certificate against that same name, so a name the
    // certificate lacks fails the handshake.
    SSL_set_tlsext_host_name(stream.native_handle(), hostName.c_str());
    stream.set_verify_callback(ssl::host_name_verification(hostName));
    // A synchronous connect that throws when nothing listens on the port.
    stream.lowest_layer().connect(Loopback(port));

    TlsExchange exchange;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            if (auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, useTuple); ec) {
                exchange.handshake = ec;
                co_return;
            }
            for (const std::string& piece : pieces) {
                // A failed write stops sending, but the reply is still read, since the server may
                // already have answered.
                if (auto [ec, n] = co_await asio::async_write(stream, asio::buffer(piece), useTuple); ec)
                    break;
                if (pause.count() > 0) {
                    asio::steady_timer timer(io, pause);
                    co_await timer.async_wait(useTuple);
                }
            }
            // Appends until the read ends, usually at the server's close; the read's error is not
            // kept.
            co_await asio::async_read(stream, asio::dynamic_buffer(exchange.received), useTuple);
        },
        asio::detached);
    // Ten seconds bounds the whole exchange; a server that never closes leaves whatever arrived by
    // then.
    io.run_for(std::chrono::seconds(10));
    return exchange;
}

PlainExchange ExchangeOverTcp(unsigned short port, const std::string& bytes, std::chrono::milliseconds wait) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(Loopback(port));
    PlainExchange exchange;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // With no bytes, the client only listens, for example to see whether the server closes
            // an idle connection.
            if (!bytes.empty())
                co_await asio::async_write(socket, asio::buffer(bytes), useTuple);
            auto [ec, n] =
                co_await asio::async_read(socket, asio::dynamic_buffer(exchange.received), useTuple);
            // A reset counts as closing just like an orderly EOF. If the wait runs out first, the
            // read never completes and this stays false.
            exchange.closedByServer = ec == asio::error::eof || ec == asio::error::connection_reset;
        },
        asio::detached);
    io.run_for(wait);
    return exchange;
}

} // namespace standintest
