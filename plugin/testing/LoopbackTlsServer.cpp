/*
 * Runs a TLS server on a loopback address for client tests. The constructor binds and starts one
 * thread that runs the io_context. AcceptConnections counts each connection and spawns Serve for
 * it, and Serve reads one HTTP request, records it and writes the configured bytes. Stall parks a
 * connection on a timer that never fires, until the destructor stops the io_context and joins the
 * thread.
 */
#include "testing/LoopbackTlsServer.hpp"

#include "testing/TlsServerSetup.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/completion_condition.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace zvtest {
namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

// Waits until the server stops.
asio::awaitable<void> Stall() {
    // The timer is set to the latest time point, so this wait ends only when the io_context stops.
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await timer.async_wait(useTuple);
}

std::size_t ContentLength(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    // Offset 17 skips the searched text: the two characters of the line break and the 15 of the
    // field name. strtoull skips the blanks after the colon. A head without the field gives 0, as
    // for a request without a body.
    return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

} // namespace

LoopbackTlsServer::LoopbackTlsServer(const KeyAndCertificate& identity, const std::string& address,
                                     unsigned short port)
    : sslContext_(MakeServerTlsContext(identity)), acceptor_(ioContext_) {
    ListenOn(acceptor_, tcp::endpoint(asio::ip::make_address(address), port));
    // The port is read back after binding, so port 0 yields the one the system chose.
    port_ = acceptor_.local_endpoint().port();

    // The accept loop is queued before the thread starts, so run() has work and does not return at
    // once.
    asio::co_spawn(ioContext_, AcceptConnections(), asio::detached);
    thread_ = std::thread([this] { ioContext_.run(); });
}

LoopbackTlsServer::~LoopbackTlsServer() {
    ioContext_.stop();
    // The join must come before the members are destroyed, because that thread uses them.
    thread_.join();
}

void LoopbackTlsServer::SetConduct(ServerConduct conduct) {
    std::lock_guard lock(mutex_);
    conduct_ = conduct;
}

void LoopbackTlsServer::SetResponse(std::string rawResponse) {
    std::lock_guard lock(mutex_);
    response_ = std::move(rawResponse);
}

std::vector<std::string> LoopbackTlsServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LoopbackTlsServer::AcceptedConnections() const {
    std::lock_guard lock(mutex_);
    return acceptedConnections_;
}

asio::awaitable<void> LoopbackTlsServer::AcceptConnections() {
    for (;;) {
        auto [ec, socket] = co_await acceptor_.async_accept(useTuple);
        if (ec)
            co_return;
        {
            std::lock_guard lock(mutex_);
            ++acceptedConnections_;
        }
        asio::co_spawn(ioContext_, Serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> LoopbackTlsServer::Serve(tcp::socket socket) {
    ServerConduct conduct;
    std::string response;
    {
        std::lock_guard lock(mutex_);
        // These are copied once per connection, so SetConduct and SetResponse take effect from the
        // next connection on.
        conduct = conduct_;
        response = response_;
    }
    if (conduct == ServerConduct::StallBeforeHandshake)
        co_return co_await Stall();

    ssl::stream<tcp::socket> stream(std::move(socket), sslContext_);
    if (auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, useTuple); ec)
        co_return;
    if (conduct == ServerConduct::StallBeforeReading)
        co_return co_await Stall();

    std::string request;
    auto [headEc, headLength] = co_await asio::async_read_until(stream, asio::dynamic_buffer(request), "\r\n\r\n",
                                                                useTuple);
    if (headEc)
        co_return;
    // async_read_until may read past the blank line, so part of the body can already be in
    // request. For example: a 100-byte head with Content-Length 20 and 110 bytes read gives a
    // total of 120, so 10 more are read.
    const std::size_t total = headLength + ContentLength(request.substr(0, headLength));
    if (request.size() < total) {
        auto [bodyEc, bodyLength] = co_await asio::async_read(
            stream, asio::dynamic_buffer(request), asio::transfer_exactly(total - request.size()), useTuple);
        if (bodyEc)
            co_return;
    }
    // This drops any bytes read beyond the declared body, so each recorded entry holds exactly one
    // request.
    request.resize(total);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    if (conduct == ServerConduct::StallAfterRequest)
        co_return co_await Stall();

    if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(response), useTuple); ec)
        co_return;
    if (conduct == ServerConduct::RespondAndStayOpen)
        co_return co_await Stall();
    // This sends the TLS close_notify before the socket closes when stream goes out of scope.
    co_await stream.async_shutdown(useTuple);
}

std::string MakeHttpResponse(int status, const std::string& reason, const std::string& body,
                             const HeaderFields& extraFields) {
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    // Content-Length is computed from body and comes before the extra fields.
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : extraFields)
        response += name + ": " + value + "\r\n";
    return response + "\r\n" + body;
}

} // namespace zvtest
