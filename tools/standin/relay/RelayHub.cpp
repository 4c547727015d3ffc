#include "standin/relay/RelayHub.hpp"

#include "GSRoot/Guid.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <deque>
#include <utility>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace standin {
namespace {

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
using RelaySocket = websocket::stream<TlsConnection&>;

// Long texts (the oversized message) appear in the log by their size only.
std::string LogText(const std::string& text) {
    // Example: the oversized first message is logged as "17825792 bytes", while a text of 200
    // characters or fewer is logged as it is.
    return text.size() <= 200 ? text : std::to_string(text.size()) + " bytes";
}

// open_ is keyed by the GUID's own text form, so an app id sent in either letter case finds its
// connection; a text that is no GUID is returned unchanged.
std::string CanonicalAppId(const std::string& text) {
    GS::Guid guid;
    if (!GS::Guid::TryParse(GS::UniString(text, GS::CC_UTF8), guid))
        return text;
    return guid.ToUniString().ToUtf8();
}

} // namespace

// One open relay connection after its registration. Its fields are touched on the server's thread only.
struct RelayHub::Connection {
    Connection(asio::any_io_executor executorOfConnection, int connectionNumber)
        : executor(std::move(executorOfConnection)), number(connectionNumber), wake(executor) {}
    asio::any_io_executor executor;
    int number;
    std::deque<std::string> outbox;
    // The writer sleeps on this timer with no expiry, and cancel() is the only signal that the
    // outbox changed or the connection ended.
    asio::steady_timer wake;
    // Cleared when the reading loop ends; after that a posted push drops its text and the writer
    // leaves its loop.
    bool open = true;
};

RelayHub::RelayHub(RequestLog log) : log_(std::move(log)) {}

// Exceptions from the log are swallowed, so logging can never end a connection or a request.
void RelayHub::Log(const std::string& line) const {
    try {
        if (log_)
            log_(line);
    } catch (...) {
    }
}

// The change runs under mutex_ and the notify comes after the lock is released, so a waiter sees
// the whole change at once.
void RelayHub::Change(const std::function<void(RelayRecord&)>& change) {
    {
        std::lock_guard lock(mutex_);
        change(record_);
    }
    changed_.notify_all();
}

RelayConduct RelayHub::Conduct() const {
    std::lock_guard lock(mutex_);
    return conduct_;
}

void RelayHub::SetConduct(RelayConduct conduct) {
    std::lock_guard lock(mutex_);
    conduct_ = conduct;
}

RelayRecord RelayHub::Record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

bool RelayHub::WaitUntil(const std::function<bool(const RelayRecord&)>& done,
                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock before any wait and again on each wake, so a
    // condition that already holds returns true at once.
    return changed_.wait_for(lock, timeout, [&] { return done(record_); });
}

ServerHooks RelayHub::Hooks() {
    ServerHooks hooks;
    hooks.takeovers.push_back(ConnectionTakeover{
        websocketPath, [this](std::shared_ptr<TlsConnection> tls, std::string received, RequestHead head) {
            return Serve(std::move(tls), std::move(received), std::move(head));
        }});
    // Returning true tells the server that this hook has taken the connection before TLS; with any
    // other conduct it returns false.
    hooks.holdBeforeTls = [this] {
        if (Conduct() != RelayConduct::HoldBeforeTls)
            return false;
        Change([](RelayRecord& record) { ++record.heldConnections; });
        return true;
    };
    return hooks;
}

void RelayHub::AddRoutes(ServiceRouter& router) {
    // The prefix route passes the rest of the path as appId; the empty body is checked first, so
    // it gets 400 even for an unknown id.
    router.AddPrefix("POST", pushPath, [this](const ServiceRequest& request, std::string_view appId) {
        if (request.body.empty())
            return TextResponse(400, "Bad Request\n", "nothing to push");
        if (!Push(std::string(appId), request.body))
            return TextResponse(404, "Not Found\n", "no relay connection for this app id");
        return TextResponse(200, "pushed\n");
    });
}

// The connection is found under mutex_, but its outbox is changed only on its own executor; true
// means the text was posted, not that it was written.
bool RelayHub::Push(const std::string& appId, std::string text) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(mutex_);
        const auto found = open_.find(CanonicalAppId(appId));
        if (found == open_.end())
            return false;
        connection = found->second;
    }
    // The captured shared_ptr keeps the Connection alive for this handler even after Ending has
    // erased it from open_; a connection that closed in between drops the text.
    asio::post(connection->executor, [connection, text = std::move(text)]() mutable {
        if (!connection->open)
            return;
        connection->outbox.push_back(std::move(text));
        connection->wake.cancel();
    });
    return true;
}

asio::awaitable<void> RelayHub::Serve(std::shared_ptr<TlsConnection> tls, std::string received,
                                      RequestHead head) {
    // Null when the client asked for no server name, and recorded as empty text.
    const char* serverName = SSL_get_servername(tls->native_handle(), TLSEXT_NAMETYPE_host_name);
    // Read once per connection, so SetConduct affects only connections taken over after it.
    const RelayConduct conduct = Conduct();
    int number = 0;
    {
        std::lock_guard lock(mutex_);
        // Numbers start at 1 and count every connection taken over, including those whose
        // websocket handshake fails.
        number = ++connectionCount_;
        record_.handshakes.push_back(
            RelayHandshake{head.method, head.target, head.headers, serverName != nullptr ? serverName : ""});
    }
    changed_.notify_all();
    auto record = [this, number](bool fromRelay, const std::string& text) {
        Change([&](RelayRecord& r) { r.messages.push_back(RelayMessage{number, fromRelay, text}); });
        Log("relay connection " + std::to_string(number) + (fromRelay ? " sent " : " received ") +
            LogText(text));
    };
    // However the connection ends, even with the server's loop destroyed under it, it is counted as ended
    // and can no longer be pushed to.
    struct Ending {
        RelayHub& hub;
        std::string appId;
        // appId stays empty until the connection enters open_, so an earlier ending only counts
        // the close.
        ~Ending() {
            {
                std::lock_guard lock(hub.mutex_);
                if (!appId.empty())
                    hub.open_.erase(appId);
                ++hub.record_.closedConnections;
            }
            hub.changed_.notify_all();
        }
    } ending{*this, {}};

    auto ws = std::make_shared<RelaySocket>(*tls);
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = std::chrono::seconds(30);
    // With no idle timeout and no pings, a client may stay silent for as long as a test waits
    // before pushing.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws->set_option(timeouts);
    // received holds the bytes the server has already read, which are given to accept so the
    // upgrade request is not read twice.
    if (auto [ec] = co_await ws->async_accept(asio::buffer(received), useTuple); ec) {
        Log("relay connection " + std::to_string(number) + ": websocket handshake failed: " + ec.message());
        co_return;
    }
    beast::flat_buffer buffer;
    if (conduct == RelayConduct::SilentAfterHandshake) {
        // Says nothing, and notices only that the client has gone.
        co_await ws->async_read(buffer, useTuple);
        co_return;
    }

    // open_ is keyed by this id below even when the first message replaces it, and then the id is
    // never added to appIds.
    const std::string appId = GS::Guid::Generate().ToUniString().ToUtf8();
    std::string first = appId;
    if (conduct == RelayConduct::FirstMessageNotGuid)
        first = "not-a-guid";
    else if (conduct == RelayConduct::OversizedFirstMessage)
        first = std::string(oversizedMessageBytes, 'x');
    else
        Change([&](RelayRecord& r) { r.appIds.push_back(appId); });
    ws->text(true);
    if (auto [ec, written] = co_await ws->async_write(asio::buffer(first), useTuple); ec)
        co_return;
    record(true, first);

    // Whatever text the first reply has is taken as the Registration; it is not checked.
    if (auto [ec, length] = co_await ws->async_read(buffer, useTuple); ec)
        co_return;
    const std::string registration = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    // The connection closes without ever entering open_, so a push to its id gets 404.
    if (conduct == RelayConduct::CloseAfterRegistration) {
        record(false, registration);
        co_await ws->async_close(websocket::close_code::normal, useTuple);
        co_return;
    }
    // Open for pushes before the registration shows in the record, so that whoever waits for it can push.
    auto connection = std::make_shared<Connection>(co_await asio::this_coro::executor, number);
    {
        std::lock_guard lock(mutex_);
        open_[appId] = connection;
    }
    ending.appId = appId;
    record(false, registration);

    // Pushes go out from a writer of their own, while this coroutine reads the replies.
    asio::co_spawn(
        connection->executor,
        [connection, ws, tls, record]() -> asio::awaitable<void> {
            // The loop ends when the reader clears open and cancels wake, or when a write fails.
            while (connection->open) {
                if (connection->outbox.empty()) {
                    // An expiry at the end of time means the wait ends only through cancel(); its
                    // error is ignored, and the loop checks open and the outbox again.
                    connection->wake.expires_at(asio::steady_timer::time_point::max());
                    co_await connection->wake.async_wait(useTuple);
                    continue;
                }
                std::string text = std::move(connection->outbox.front());
                connection->outbox.pop_front();
                // Recorded as it goes out: the reply may be read before this write's completion runs.
                record(true, text);
                ws->text(true);
                if (auto [ec, written] = co_await ws->async_write(asio::buffer(text), useTuple); ec)
                    break;
            }
        },
        asio::detached);

    for (;;) {
        // Each read fills the buffer with one whole websocket message, which is recorded and then
        // consumed before the next read.
        auto [ec, length] = co_await ws->async_read(buffer, useTuple);
        if (ec)
            break;
        record(false, beast::buffers_to_string(buffer.data()));
        buffer.consume(buffer.size());
    }
    // This stops the writer; the Ending destructor then takes the app id out of open_ and counts
    // the close as the coroutine returns.
    connection->open = false;
    connection->wake.cancel();
    Log("relay connection " + std::to_string(number) + " ended");
}

} // namespace standin
