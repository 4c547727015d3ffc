#include "standin/StandinServer.hpp"

#include "standin/RequestHead.hpp"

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
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <memory>
#include <stdexcept>
#include <variant>

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace standin {
namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
using TlsStream = TlsConnection;

std::string Describe(const ServiceResponse& response) {
    std::string text =
        std::to_string(response.status) + ", " + std::to_string(response.body.size()) + " bytes";
    if (!response.note.empty())
        text += " (" + response.note + ")";
    return text;
}

// Writes the response and closes the connection; a client that has gone meanwhile is not noticed.
asio::awaitable<void> Respond(std::shared_ptr<TlsStream> stream, std::string bytes) {
    if (auto [ec, written] = co_await asio::async_write(*stream, asio::buffer(bytes), useTuple); ec)
        co_return;
    co_await stream->async_shutdown(useTuple);
}

// Sends the response in the way its delivery says: the head with the body, or the head and then the body in
// pieces when it is to drip; any padding after it; cut off as asked. A client that goes away ends it
// quietly.
asio::awaitable<void> Deliver(std::shared_ptr<TlsStream> stream, const ServiceResponse& response) {
    const ResponseDelivery& how = *response.delivery;
    const std::uint64_t total = response.body.size() + how.paddingBytes;
    std::optional<std::uint64_t> length = how.declaredLength.value_or(total);
    if (how.omitLength)
        length.reset();
    std::string head = SerializeResponseHead(response, length);
    const std::uint64_t end = std::min(total, how.closeAfterBodyBytes.value_or(total));
    std::uint64_t sent = 0;
    if (how.pieceInterval.count() == 0 && how.pieceBytes == 0) {
        // Not dripped: the head leaves with the body, in one piece; any padding follows it.
        sent = std::min<std::uint64_t>(end, response.body.size());
        head.append(response.body, 0, static_cast<std::size_t>(sent));
    }
    if (auto [ec, written] = co_await asio::async_write(*stream, asio::buffer(head), useTuple); ec)
        co_return;

    const std::string zeros(64 * 1024, '\0');
    asio::steady_timer pause(co_await asio::this_coro::executor);
    while (sent < end) {
        if (how.pieceInterval.count() > 0) {
            pause.expires_after(how.pieceInterval);
            co_await pause.async_wait(useTuple);
        }
        std::uint64_t piece = std::min<std::uint64_t>(how.pieceBytes > 0 ? how.pieceBytes : zeros.size(), end - sent);
        const char* bytes = zeros.data();
        if (sent < response.body.size()) {
            piece = std::min<std::uint64_t>(piece, response.body.size() - sent);
            bytes = response.body.data() + sent;
        } else {
            piece = std::min<std::uint64_t>(piece, zeros.size());
        }
        if (auto [ec, written] = co_await asio::async_write(
                *stream, asio::buffer(bytes, static_cast<std::size_t>(piece)), useTuple);
            ec)
            co_return;
        sent += piece;
    }
    if (sent < total) {
        // Cut off as a server that fails mid-body: no TLS close, the socket just goes.
        boost::system::error_code ignored;
        stream->lowest_layer().close(ignored);
        co_return;
    }
    co_await stream->async_shutdown(useTuple);
}

} // namespace

StandinServer::StandinServer(const zvtest::KeyAndCertificate& identity, const std::string& address,
                             unsigned short port, ServiceRouter router, RequestLog log, ServerLimits limits,
                             ServerHooks hooks)
    : router_(std::move(router)), log_(std::move(log)), limits_(limits), hooks_(std::move(hooks)),
      sslContext_(zvtest::MakeServerTlsContext(identity)), acceptor_(ioContext_) {
    boost::system::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec)
        throw std::invalid_argument("\"" + address + "\" is no IP address");
    zvtest::ListenOn(acceptor_, tcp::endpoint(ip, port));
    port_ = acceptor_.local_endpoint().port();

    asio::co_spawn(ioContext_, AcceptConnections(), asio::detached);
    thread_ = std::thread([this] { ioContext_.run(); });
}

StandinServer::~StandinServer() {
    ioContext_.stop();
    thread_.join();
}

void StandinServer::Log(const std::string& line) const {
    // A log that fails loses its line; it never takes the server down.
    try {
        if (log_)
            log_(line);
    } catch (...) {
    }
}

asio::awaitable<void> StandinServer::AcceptConnections() {
    for (;;) {
        auto [ec, socket] = co_await acceptor_.async_accept(useTuple);
        if (ec == asio::error::operation_aborted || !acceptor_.is_open())
            co_return;
        if (ec) {
            // Out of descriptors or a connection reset before it was taken: try again a little later
            // rather than spin.
            Log("accepting a connection failed: " + ec.message());
            asio::steady_timer pause(ioContext_, std::chrono::milliseconds(100));
            co_await pause.async_wait(useTuple);
            continue;
        }
        zvtest::SendWithoutDelay(socket);
        // Whatever goes wrong inside one exchange ends that exchange only.
        asio::co_spawn(ioContext_, Serve(std::move(socket)), [this](std::exception_ptr failure) {
            if (!failure)
                return;
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                Log(std::string("connection ended by an error: ") + error.what());
            } catch (...) {
                Log("connection ended by an error");
            }
        });
    }
}

asio::awaitable<void> StandinServer::Serve(tcp::socket socket) {
    if (hooks_.holdBeforeTls && hooks_.holdBeforeTls()) {
        Log("connection held before its TLS handshake");
        // Whatever the client sends goes unanswered until it gives up.
        char discard[512];
        for (;;) {
            auto [ec, length] = co_await socket.async_read_some(asio::buffer(discard), useTuple);
            if (ec)
                break;
        }
        Log("held connection closed");
        co_return;
    }
    if (hooks_.answerWithoutTls) {
        if (const std::optional<std::string> plain = hooks_.answerWithoutTls()) {
            Log("connection answered without TLS");
            co_await asio::async_write(socket, asio::buffer(*plain), useTuple);
            boost::system::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_send, ignored);
            // The client's hello and whatever follows go unread until it gives up.
            char discard[512];
            for (;;) {
                auto [ec, length] = co_await socket.async_read_some(asio::buffer(discard), useTuple);
                if (ec)
                    break;
            }
            co_return;
        }
    }
    auto stream = std::make_shared<TlsStream>(std::move(socket), sslContext_);

    // Closing the socket ends whatever step is waiting. The timer holds the stream weakly: once this
    // exchange is over, a late expiry finds nothing to close.
    asio::steady_timer deadline(ioContext_, limits_.connectionTime);
    deadline.async_wait([weak = std::weak_ptr<TlsStream>(stream)](const boost::system::error_code& ec) {
        if (ec)
            return;
        if (const auto expired = weak.lock()) {
            boost::system::error_code ignored;
            expired->lowest_layer().close(ignored);
        }
    });
    auto timedOut = [&deadline] { return deadline.expiry() <= asio::steady_timer::clock_type::now(); };

    if (auto [ec] = co_await stream->async_handshake(ssl::stream_base::server, useTuple); ec) {
        Log(timedOut() ? "TLS handshake timed out" : "TLS handshake failed: " + ec.message());
        co_return;
    }

    std::string buffer;
    auto [headEc, headLength] = co_await asio::async_read_until(
        *stream, asio::dynamic_buffer(buffer, limits_.maxHeadBytes), "\r\n\r\n", useTuple);
    if (headEc == asio::error::not_found) {
        const ServiceResponse response = TextResponse(431, "Request Header Fields Too Large\n");
        Log("unreadable request -> " + Describe(response) + " (more than " +
            std::to_string(limits_.maxHeadBytes) + " bytes of head)");
        co_return co_await Respond(stream, SerializeResponse(response));
    }
    if (headEc) {
        if (timedOut())
            Log("request timed out before its head was complete");
        else if (!buffer.empty())
            Log("connection closed before the request's head was complete");
        co_return;
    }

    auto parsed = ParseRequestHead(std::string_view(buffer).substr(0, headLength));
    if (const auto* error = std::get_if<RequestHeadError>(&parsed)) {
        const ServiceResponse response =
            TextResponse(error->status, std::string(ReasonPhrase(error->status)) + "\n");
        Log("unreadable request -> " + Describe(response) + " (" + error->reason + ")");
        co_return co_await Respond(stream, SerializeResponse(response));
    }
    RequestHead& head = std::get<RequestHead>(parsed);
    const std::string requestLine = head.method + " " + head.target;
    for (const ConnectionTakeover& takeover : hooks_.takeovers) {
        if (takeover.path != head.path || !takeover.serve)
            continue;
        deadline.cancel();
        Log(requestLine + " -> taken over");
        co_return co_await takeover.serve(stream, std::move(buffer), std::move(head));
    }
    if (head.contentLength > limits_.maxBodyBytes) {
        const ServiceResponse response = TextResponse(413, "Content Too Large\n");
        Log(requestLine + " -> " + Describe(response) + " (a body of " + std::to_string(head.contentLength) +
            " bytes)");
        co_return co_await Respond(stream, SerializeResponse(response));
    }

    std::string body = buffer.substr(headLength);
    if (body.size() < head.contentLength) {
        auto [bodyEc, bodyLength] =
            co_await asio::async_read(*stream, asio::dynamic_buffer(body),
                                      asio::transfer_exactly(head.contentLength - body.size()), useTuple);
        if (bodyEc) {
            Log(requestLine + " -> " + (timedOut() ? "timed out" : "closed") +
                " before its body was complete");
            co_return;
        }
    }
    // Bytes after the body would start a second request, which a connection does not carry.
    body.resize(head.contentLength);

    ServiceRequest request{std::move(head.method),      std::move(head.target),  std::move(head.path),
                           std::move(head.query),       std::move(head.headers), std::move(body),
                           buffer.substr(0, headLength)};
    const ServiceResponse response = router_.Dispatch(request);
    Log(requestLine + " -> " + Describe(response));
    if (response.delivery.has_value()) {
        // A paced response may take longer than a connection is given; the client ends it when it gives up.
        deadline.cancel();
        co_return co_await Deliver(stream, response);
    }
    co_await Respond(stream, SerializeResponse(response));
}

} // namespace standin
