/*
 * Runs a websocket client on its own thread, which serves the io_context that every read, write
 * and handler runs on. Callers reach it through Post: Call waits on a promise in pending_, the
 * handler form of Send keeps its callback in handlers_, and the plain form keeps nothing. Dispatch
 * routes each complete message by its id, and a message without an id goes to the event handler.
 * nextId_, pending_, handlers_ and broken_ are shared under mutex_. The read buffer, the write
 * queue and the oversized state are touched only on the connection's thread, and by the destructor
 * once that thread has ended. Break fails everything that is waiting.
 */
#include "hostsim/browser/DevToolsConnection.hpp"

#include "hostsim/browser/BrowserEngine.hpp"
#include "hostsim/browser/DevToolsJson.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include <algorithm>

namespace hostsim {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {
// What is kept of each end of a message too large to keep: enough for the names and numbers around a page's
// argument.
constexpr std::size_t OversizedEndBytes = 4096;
// What one read takes at most.
constexpr std::size_t ReadChunkBytes = 1024 * 1024;
} // namespace

// The work guard keeps io_.run() from returning while nothing is queued, so the thread lives until
// the destructor resets it and stops the context.
DevToolsConnection::DevToolsConnection(EventHandler onEvent, OversizedHandler onOversized,
                                       std::vector<std::string> dropped)
    : onEvent_(std::move(onEvent)), onOversized_(std::move(onOversized)),
      work_(boost::asio::make_work_guard(io_)), ws_(io_) {
    // The browser writes an event's method first.
    for (const std::string& method : dropped)
        droppedPrefixes_.push_back(R"({"method":")" + method + "\"");
    thread_ = std::thread([this] {
        try {
            io_.run();
        } catch (const std::exception& exception) {
            Break(std::string("the DevTools connection's thread failed: ") + exception.what());
        }
    });
}

DevToolsConnection::~DevToolsConnection() {
    // The thread is stopped and joined first, so closing the socket and breaking below cannot race
    // a handler on the connection's thread.
    work_.reset();
    io_.stop();
    if (thread_.joinable())
        thread_.join();
    // The connection's thread has ended, so the socket is this thread's alone now.
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    // Any commands still pending get their empty answer here, and remaining answer handlers run on
    // the destroying thread with answered false.
    Break("the connection was closed");
}

void DevToolsConnection::Connect(unsigned short port, const std::string& path,
                                 std::chrono::milliseconds limit) {
    // Kept for the handshake's Host header, which on_connect sends later on the connection's
    // thread.
    host_ = "127.0.0.1:" + std::to_string(port);
    path_ = path;
    auto connected = connected_.get_future();
    boost::asio::post(io_, [this, port, limit] {
        // This expiry covers the TCP connect and the handshake, because on_handshake only lifts it
        // after the handshake is done.
        beast::get_lowest_layer(ws_).expires_after(limit);
        beast::get_lowest_layer(ws_).async_connect(
            tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port),
            [this](beast::error_code ec) { on_connect(ec); });
    });
    // The extra second lets the socket's own expiry report as a connect error through the promise
    // before this wait gives up.
    if (connected.wait_for(limit + std::chrono::seconds(1)) != std::future_status::ready)
        throw BrowserFailure("the browser's DevTools endpoint did not answer in time");
    const std::string error = connected.get();
    if (!error.empty())
        throw BrowserFailure("cannot connect to the browser's DevTools endpoint: " + error);
}

void DevToolsConnection::on_connect(beast::error_code ec) {
    if (ec) {
        connected_.set_value(ec.message());
        return;
    }
    // No limit on the websocket's side: a message is read in pieces, and one beyond MaxMessageBytes is read
    // through and dropped rather than breaking the connection.
    ws_.read_message_max(0);
    ws_.async_handshake(host_, path_, [this](beast::error_code ec2) { on_handshake(ec2); });
}

void DevToolsConnection::on_handshake(beast::error_code ec) {
    if (ec) {
        connected_.set_value(ec.message());
        return;
    }
    // From here on the websocket's own time limits apply, not the connect's.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    connected_.set_value("");
    do_read();
}

// Each read appends at most ReadChunkBytes of the current message to buffer_, and on_read loops
// until the message is done.
void DevToolsConnection::do_read() {
    ws_.async_read_some(buffer_, ReadChunkBytes,
                        [this](beast::error_code ec, std::size_t bytes) { on_read(ec, bytes); });
}

void DevToolsConnection::on_read(beast::error_code ec, std::size_t /*bytes*/) {
    if (ec) {
        Break("the browser closed its DevTools connection (" + ec.message() + ")");
        return;
    }
    bool dropped = false;
    // Only the first piece of each message is inspected. A first piece shorter than a dropped
    // prefix is not recognised as dropped.
    if (!headChecked_) {
        // The message's first piece: an event, and one the connection drops, is known by its start.
        headChecked_ = true;
        const auto* data = static_cast<const char*>(buffer_.data().data());
        const std::string head(data, std::min<std::size_t>(buffer_.size(), 256));
        dropped = IsDropped(head);
        isEvent_ = head.rfind(R"({"method":)", 0) == 0;
    }
    // For example, a 20 MiB event read in 1 MiB pieces passes MaxEventBytes (16 MiB + 64 KiB)
    // after its 17th piece. From then on its head is the first 4096 bytes of those 17 MiB, and
    // every later piece is counted and discarded.
    if (!oversized_ &&
        (buffer_.size() > MaxMessageBytes || (isEvent_ && buffer_.size() > MaxEventBytes) || dropped)) {
        oversized_ = true;
        oversizedHead_ = beast::buffers_to_string(buffer_.data()).substr(0, OversizedEndBytes);
        oversizedTail_.clear();
    }
    if (oversized_) {
        // The bytes already buffered are counted here, so oversizedBytes_ ends up as the message's
        // whole size.
        oversizedBytes_ += buffer_.size();
        oversizedTail_ += beast::buffers_to_string(buffer_.data());
        // Only the last OversizedEndBytes of the message are kept as its tail.
        if (oversizedTail_.size() > OversizedEndBytes)
            oversizedTail_.erase(0, oversizedTail_.size() - OversizedEndBytes);
        buffer_.consume(buffer_.size());
    }
    if (!ws_.is_message_done()) {
        do_read();
        return;
    }
    // The per-message state is reset before the handlers run, so the next piece read starts a new
    // message.
    headChecked_ = false;
    try {
        if (oversized_) {
            oversized_ = false;
            const std::size_t bytes = std::exchange(oversizedBytes_, 0);
            if (onOversized_)
                onOversized_(oversizedHead_, oversizedTail_, bytes);
        } else {
            const std::string message = beast::buffers_to_string(buffer_.data());
            buffer_.consume(buffer_.size());
            Dispatch(message);
        }
    } catch (const std::exception&) {
        // A message that cannot be handled is the browser's business; the connection goes on.
    }
    // This leaves the buffer empty whichever branch ran, including when Dispatch threw.
    buffer_.consume(buffer_.size());
    do_read();
}

bool DevToolsConnection::IsDropped(const std::string& head) const {
    for (const std::string& prefix : droppedPrefixes_) {
        if (head.size() >= prefix.size() && head.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

void DevToolsConnection::Dispatch(const std::string& message) {
    const rapidjson::Document document = devtools::Parse(message);
    // Text that is not a JSON object is ignored silently.
    if (document.HasParseError() || !document.IsObject())
        return;
    const rapidjson::Value* id = devtools::Find(document, "id");
    if (id != nullptr && id->IsInt64()) {
        // An answer with neither result nor error keeps ok false and empty JSON, which Call reads
        // as a broken connection.
        Answer answer;
        if (const rapidjson::Value* result = devtools::Find(document, "result")) {
            answer.ok = true;
            answer.json = devtools::Write(*result);
        } else if (const rapidjson::Value* error = devtools::Find(document, "error")) {
            answer.json = devtools::Write(*error);
        }
        AnswerHandler handler;
        {
            std::lock_guard lock(mutex_);
            const auto pending = pending_.find(id->GetInt64());
            // A waiting Call is matched first. An id in neither map is dropped, which covers a
            // plain Send or a Call that already timed out.
            if (pending != pending_.end()) {
                pending->second.set_value(std::move(answer));
                pending_.erase(pending);
                return;
            }
            const auto waiting = handlers_.find(id->GetInt64());
            if (waiting == handlers_.end())
                return;
            handler = std::move(waiting->second);
            handlers_.erase(waiting);
        }
        // The handler runs outside the lock, so it may send further commands, which take mutex_
        // themselves, without deadlocking.
        handler(true, answer.ok, answer.json);
        return;
    }
    const std::string method = devtools::StringMember(document, "method");
    if (method.empty())
        return;
    const rapidjson::Value* params = devtools::Find(document, "params");
    const rapidjson::Value none(rapidjson::kObjectType);
    onEvent_(method, devtools::StringMember(document, "sessionId"), params != nullptr ? *params : none,
             message.size());
}

void DevToolsConnection::Post(std::int64_t id, const std::string& method, const std::string& paramsJson,
                              const std::string& sessionId) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("id");
    writer.Int64(id);
    writer.Key("method");
    writer.String(method.c_str(), static_cast<rapidjson::SizeType>(method.size()));
    writer.Key("params");
    // The params text is spliced in unchecked, so callers must pass the text of a JSON object.
    writer.RawValue(paramsJson.c_str(), paramsJson.size(), rapidjson::kObjectType);
    if (!sessionId.empty()) {
        writer.Key("sessionId");
        writer.String(sessionId.c_str(), static_cast<rapidjson::SizeType>(sessionId.size()));
    }
    writer.EndObject();
    std::string message(buffer.GetString(), buffer.GetSize());
    // The queue is touched only on the connection's thread. A write is started only when the queue
    // was empty, because a websocket allows one async_write at a time, and on_write chains the
    // rest.
    boost::asio::post(io_, [this, message = std::move(message)]() mutable {
        writes_.push_back(std::move(message));
        if (writes_.size() == 1)
            do_write();
    });
}

std::optional<std::string> DevToolsConnection::Call(const std::string& method, const std::string& paramsJson,
                                                    const std::string& sessionId,
                                                    std::chrono::milliseconds limit) {
    std::future<Answer> answer;
    std::int64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (broken_)
            throw BrowserFailure(*broken_);
        id = ++nextId_;
        answer = pending_[id].get_future();
    }
    Post(id, method, paramsJson, sessionId);
    // The entry is removed so a late answer is dropped. Only this command fails, and the
    // connection stays usable.
    if (answer.wait_for(limit) != std::future_status::ready) {
        std::lock_guard lock(mutex_);
        pending_.erase(id);
        throw DevToolsTimeout("the browser did not answer " + method + " in time");
    }
    Answer result = answer.get();
    // An empty failed answer is what Break sets, so it is reported as the connection's failure,
    // not as a browser error.
    if (!result.ok && result.json.empty())
        throw BrowserFailure(BrokenReason());
    if (!result.ok)
        return std::nullopt;
    return result.json;
}

void DevToolsConnection::Send(const std::string& method, const std::string& paramsJson,
                              const std::string& sessionId) {
    std::int64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (broken_)
            throw BrowserFailure(*broken_);
        // No one waits for this id: its answer finds nothing pending and is dropped.
        id = ++nextId_;
    }
    Post(id, method, paramsJson, sessionId);
}

void DevToolsConnection::Send(const std::string& method, const std::string& paramsJson,
                              const std::string& sessionId, AnswerHandler onAnswer) {
    std::int64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (broken_)
            throw BrowserFailure(*broken_);
        id = ++nextId_;
        // The handler is registered before the command is posted, so an answer that comes at once
        // still finds it.
        handlers_[id] = std::move(onAnswer);
    }
    Post(id, method, paramsJson, sessionId);
}

void DevToolsConnection::do_write() {
    ws_.text(true);
    ws_.async_write(boost::asio::buffer(writes_.front()),
                    [this](beast::error_code ec, std::size_t bytes) { on_write(ec, bytes); });
}

void DevToolsConnection::on_write(beast::error_code ec, std::size_t /*bytes*/) {
    if (ec) {
        Break("cannot write to the browser's DevTools connection (" + ec.message() + ")");
        return;
    }
    // The front message is removed only once its write completes, because the write's buffer
    // points into that string.
    writes_.pop_front();
    if (!writes_.empty())
        do_write();
}

void DevToolsConnection::Break(const std::string& reason) {
    std::map<std::int64_t, AnswerHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        // Only the first reason is kept, so later breaks, including the destructor's, do not
        // overwrite the real cause.
        if (!broken_)
            broken_ = reason;
        // Waiting commands learn of it at once: an answer that is neither result nor error.
        for (auto& [id, pending] : pending_)
            pending.set_value(Answer{});
        pending_.clear();
        handlers.swap(handlers_);
    }
    // The handlers are called after the lock is released, and on whichever thread broke the
    // connection.
    for (auto& [id, handler] : handlers)
        handler(false, false, "");
}

bool DevToolsConnection::Broken() const {
    std::lock_guard lock(mutex_);
    return broken_.has_value();
}

std::string DevToolsConnection::BrokenReason() const {
    std::lock_guard lock(mutex_);
    // The fallback text is used when an answer had neither result nor error while the connection
    // was still whole.
    return broken_.value_or("the browser's DevTools connection broke");
}

} // namespace hostsim
