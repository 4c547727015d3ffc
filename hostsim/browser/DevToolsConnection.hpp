#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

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

namespace hostsim {

// One websocket connection to a browser's DevTools endpoint on the loopback address. Commands go out as
// JSON messages with increasing ids; their answers and the browser's events come back on the connection's
// own thread. Every wait has a time limit; a connection that breaks fails every waiting and later command
// with BrowserFailure.
class DevToolsConnection {
public:
    // Called on the connection's thread with the event's method, its session ("" for the browser) and its
    // parameters as JSON text.
    using EventHandler = std::function<void(const std::string& method, const std::string& sessionId,
                                            const std::string& params)>;

    explicit DevToolsConnection(EventHandler onEvent);
    ~DevToolsConnection();
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    void Connect(unsigned short port, const std::string& path, std::chrono::milliseconds limit);

    // Sends the command and waits for its answer: the result as JSON text, or nothing when the browser
    // answered with an error. Throws BrowserFailure when the connection fails or the time is up.
    std::optional<std::string> Call(const std::string& method, const std::string& paramsJson,
                                    const std::string& sessionId, std::chrono::milliseconds limit);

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

    EventHandler onEvent_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    std::deque<std::string> writes_;
    std::string host_;
    std::string path_;
    std::promise<std::string> connected_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::int64_t nextId_ = 0;
    std::map<std::int64_t, std::promise<Answer>> pending_;
    std::optional<std::string> broken_;
};

} // namespace hostsim
