#pragma once

#include "hostsim/browser/BrowserEngine.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hostsim {

// The browser did not answer one command in time; the connection itself goes on.
class DevToolsTimeout : public BrowserFailure {
public:
    using BrowserFailure::BrowserFailure;
};

// One websocket connection to a browser's DevTools endpoint on the loopback address. Commands go out as
// JSON messages with increasing ids; their answers and the browser's events come back on the connection's
// own thread. Every wait has a time limit; a connection that breaks fails every waiting and later command
// with BrowserFailure. A message larger than the connection keeps is read through and dropped, so that no
// message a page can make the browser send ends the connection.
class DevToolsConnection {
public:
    // Called on the connection's thread with the event's method, its session ("" for the browser), its
    // parameters, as read (an empty object when the event has none), and the message's size.
    using EventHandler = std::function<void(const std::string& method, const std::string& sessionId,
                                            const rapidjson::Value& params, std::size_t bytes)>;
    // Called on the connection's thread for a message too large to keep, or an event of a method the
    // connection was told to drop unread, with its first and last bytes (a few thousand each) and its whole
    // size.
    using OversizedHandler =
        std::function<void(const std::string& head, const std::string& tail, std::size_t bytes)>;
    // Called on the connection's thread with a command's answer: whether the browser gave a result, and the
    // result or error as JSON text. `answered` is false when the connection broke first.
    using AnswerHandler = std::function<void(bool answered, bool ok, const std::string& json)>;

    // A screenshot of a large page comes back as one message of base64 text.
    static constexpr std::size_t MaxMessageBytes = 64 * 1024 * 1024;
    // An event is far smaller: one larger goes the way of a message too large to keep, unparsed.
    static constexpr std::size_t MaxEventBytes = 16 * 1024 * 1024 + 64 * 1024;

    // Events whose method is in `dropped` are never parsed: they go to `onOversized` as a message too large
    // to keep would, whatever their size.
    explicit DevToolsConnection(EventHandler onEvent, OversizedHandler onOversized = {},
                                std::vector<std::string> dropped = {});
    ~DevToolsConnection();
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    void Connect(unsigned short port, const std::string& path, std::chrono::milliseconds limit);

    // Sends the command and waits for its answer: the result as JSON text, or nothing when the browser
    // answered with an error. Throws BrowserFailure when the connection fails or the time is up.
    std::optional<std::string> Call(const std::string& method, const std::string& paramsJson,
                                    const std::string& sessionId, std::chrono::milliseconds limit);
    // Sends the command without waiting for its answer, which is dropped when it comes.
    void Send(const std::string& method, const std::string& paramsJson, const std::string& sessionId);
    // Sends the command; its answer goes to the handler when it comes (or the connection breaks).
    void Send(const std::string& method, const std::string& paramsJson, const std::string& sessionId,
              AnswerHandler onAnswer);

    bool Broken() const;
    std::string BrokenReason() const;

private:
    struct Answer {
        bool ok = false;
        std::string json;
    };

    void on_connect(boost::beast::error_code ec);
    void on_handshake(boost::beast::error_code ec);
    void do_read();
    void on_read(boost::beast::error_code ec, std::size_t bytes);
    void do_write();
    void on_write(boost::beast::error_code ec, std::size_t bytes);
    void Break(const std::string& reason);
    void Dispatch(const std::string& message);
    // Whether the message read so far is an event the connection drops unread.
    bool IsDropped(const std::string& head) const;
    // Queues the command with the id for writing.
    void Post(std::int64_t id, const std::string& method, const std::string& paramsJson,
              const std::string& sessionId);

    EventHandler onEvent_;
    OversizedHandler onOversized_;
    std::vector<std::string> droppedPrefixes_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    // The message being read is larger than MaxMessageBytes: only its head, its latest tail and its size
    // are kept.
    bool oversized_ = false;
    // The start of the message being read was looked at.
    bool headChecked_ = false;
    // The message being read is an event, not an answer.
    bool isEvent_ = false;
    std::string oversizedHead_;
    std::string oversizedTail_;
    std::size_t oversizedBytes_ = 0;
    std::deque<std::string> writes_;
    std::string host_;
    std::string path_;
    std::promise<std::string> connected_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::int64_t nextId_ = 0;
    std::map<std::int64_t, std::promise<Answer>> pending_;
    std::map<std::int64_t, AnswerHandler> handlers_;
    std::optional<std::string> broken_;
};

} // namespace hostsim
