#include "hostsim/browser/DevToolsConnection.hpp"

#include "hostsim/browser/BrowserEngine.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace hostsim {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {
// A screenshot of a large page comes back as one message of base64 text.
constexpr std::size_t MaxMessageBytes = 64 * 1024 * 1024;

std::string ValueText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}
} // namespace

DevToolsConnection::DevToolsConnection(EventHandler onEvent)
    : onEvent_(std::move(onEvent)), work_(boost::asio::make_work_guard(io_)), ws_(io_) {
    thread_ = std::thread([this] {
        try {
            io_.run();
        } catch (const std::exception& exception) {
            Break(std::string("the DevTools connection's thread failed: ") + exception.what());
        }
    });
}

DevToolsConnection::~DevToolsConnection() {
    work_.reset();
    io_.stop();
    if (thread_.joinable())
        thread_.join();
    // The connection's thread has ended, so the socket is this thread's alone now.
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    Break("the connection was closed");
}

void DevToolsConnection::Connect(unsigned short port, const std::string& path,
                                 std::chrono::milliseconds limit) {
    host_ = "127.0.0.1:" + std::to_string(port);
    path_ = path;
    auto connected = connected_.get_future();
    boost::asio::post(io_, [this, port, limit] {
        beast::get_lowest_layer(ws_).expires_after(limit);
        beast::get_lowest_layer(ws_).async_connect(
            tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port),
            [this](beast::error_code ec) { on_connect(ec); });
    });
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
    ws_.read_message_max(MaxMessageBytes);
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

void DevToolsConnection::do_read() {
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t bytes) { on_read(ec, bytes); });
}

void DevToolsConnection::on_read(beast::error_code ec, std::size_t /*bytes*/) {
    if (ec) {
        Break("the browser closed its DevTools connection (" + ec.message() + ")");
        return;
    }
    const std::string message = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    try {
        Dispatch(message);
    } catch (const std::exception&) {
        // A message that cannot be handled is the browser's business; the connection goes on.
    }
    do_read();
}

void DevToolsConnection::Dispatch(const std::string& message) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(message.c_str(), message.size());
    if (document.HasParseError() || !document.IsObject())
        return;
    const auto id = document.FindMember("id");
    if (id != document.MemberEnd() && id->value.IsInt64()) {
        Answer answer;
        const auto result = document.FindMember("result");
        const auto error = document.FindMember("error");
        if (result != document.MemberEnd()) {
            answer.ok = true;
            answer.json = ValueText(result->value);
        } else if (error != document.MemberEnd()) {
            answer.json = ValueText(error->value);
        }
        std::lock_guard lock(mutex_);
        const auto pending = pending_.find(id->value.GetInt64());
        if (pending != pending_.end()) {
            pending->second.set_value(std::move(answer));
            pending_.erase(pending);
        }
        return;
    }
    const auto method = document.FindMember("method");
    if (method == document.MemberEnd() || !method->value.IsString())
        return;
    std::string sessionId;
    const auto session = document.FindMember("sessionId");
    if (session != document.MemberEnd() && session->value.IsString())
        sessionId = session->value.GetString();
    const auto params = document.FindMember("params");
    onEvent_(method->value.GetString(), sessionId,
             params != document.MemberEnd() ? ValueText(params->value) : "{}");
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
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("id");
    writer.Int64(id);
    writer.Key("method");
    writer.String(method.c_str(), static_cast<rapidjson::SizeType>(method.size()));
    writer.Key("params");
    writer.RawValue(paramsJson.c_str(), paramsJson.size(), rapidjson::kObjectType);
    if (!sessionId.empty()) {
        writer.Key("sessionId");
        writer.String(sessionId.c_str(), static_cast<rapidjson::SizeType>(sessionId.size()));
    }
    writer.EndObject();
    std::string message(buffer.GetString(), buffer.GetSize());
    boost::asio::post(io_, [this, message = std::move(message)]() mutable {
        writes_.push_back(std::move(message));
        if (writes_.size() == 1)
            do_write();
    });
    if (answer.wait_for(limit) != std::future_status::ready) {
        std::lock_guard lock(mutex_);
        pending_.erase(id);
        throw BrowserFailure("the browser did not answer " + method + " in time");
    }
    Answer result = answer.get();
    if (!result.ok && result.json.empty())
        throw BrowserFailure(BrokenReason());
    if (!result.ok)
        return std::nullopt;
    return result.json;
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
    writes_.pop_front();
    if (!writes_.empty())
        do_write();
}

void DevToolsConnection::Break(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (!broken_)
        broken_ = reason;
    // Waiting commands learn of it at once: an answer that is neither result nor error.
    for (auto& [id, pending] : pending_)
        pending.set_value(Answer{});
    pending_.clear();
}

bool DevToolsConnection::Broken() const {
    std::lock_guard lock(mutex_);
    return broken_.has_value();
}

std::string DevToolsConnection::BrokenReason() const {
    std::lock_guard lock(mutex_);
    return broken_.value_or("the browser's DevTools connection broke");
}

} // namespace hostsim
