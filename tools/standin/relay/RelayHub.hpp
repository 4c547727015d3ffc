#pragma once

#include "standin/ServiceRouter.hpp"
#include "standin/StandinServer.hpp"

#include "network/HttpsRequest.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

// How the relay treats the connections that come after it is set.
enum class RelayConduct {
    Normal,                 // hand out an app id, take the Registration, push on request, record replies
    HoldBeforeTls,          // accept the connection and never take part in the TLS handshake
    SilentAfterHandshake,   // open the websocket and never send the first message
    CloseAfterRegistration, // close the websocket once the Registration has arrived
    FirstMessageNotGuid,    // send a first message that is no GUID, then go on as usual
    OversizedFirstMessage,  // send 17 MiB as the first message
};

// One websocket handshake request exactly as it came, with the TLS server name the client asked for.
struct RelayHandshake {
    std::string method;
    std::string target;
    HeaderFields fields;
    std::string serverName;
};

// One message on a relay connection. Connections are numbered from 1 in the order they opened.
struct RelayMessage {
    int connection = 0;
    bool fromRelay = false;
    std::string text;
    bool operator==(const RelayMessage&) const = default;
};

// Everything the relay saw so far.
struct RelayRecord {
    std::vector<RelayHandshake> handshakes;
    std::vector<RelayMessage> messages;
    // The app ids handed out, in order.
    std::vector<std::string> appIds;
    // Websocket connections that have ended, and connections held before TLS.
    int closedConnections = 0;
    int heldConnections = 0;
};

// The stand-in for the maker's relay: a secure websocket at "/ws" on the stand-in's server. On each
// connection it sends an app id (a new GUID text) as its first message, expects the Registration, and from
// then on pushes texts to that app id on request, recording each reply. It records every handshake request
// and every message in both directions, and misbehaves on demand (RelayConduct).
class RelayHub {
public:
    static constexpr const char* websocketPath = "/ws";
    // Below it, POST <pushPath><app id> with the text to push as the body.
    static constexpr const char* pushPath = "/relay/push/";
    static constexpr std::size_t oversizedMessageBytes = 17 * 1024 * 1024;

    explicit RelayHub(RequestLog log = {});
    RelayHub(const RelayHub&) = delete;
    RelayHub& operator=(const RelayHub&) = delete;

    // What a server needs to serve the relay; the hub must outlive that server.
    ServerHooks Hooks();
    // The push endpoint: POST pushPath + app id, the body being the text: 200 once the text is queued for
    // the connection that was handed that app id, 404 when no open connection was, 400 for an empty body.
    void AddRoutes(ServiceRouter& router);

    void SetConduct(RelayConduct conduct);
    // Queues text for the open connection that was handed appId (GUID text, either letter case); false when
    // there is none. Any thread.
    bool Push(const std::string& appId, std::string text);

    RelayRecord Record() const;
    // Waits until done(record) holds or the time is up; true when it holds.
    bool WaitUntil(const std::function<bool(const RelayRecord&)>& done,
                   std::chrono::milliseconds timeout) const;

private:
    struct Connection;
    boost::asio::awaitable<void> Serve(std::shared_ptr<TlsConnection> tls, std::string received,
                                       RequestHead head);
    void Change(const std::function<void(RelayRecord&)>& change);
    void Log(const std::string& line) const;
    RelayConduct Conduct() const;

    const RequestLog log_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    RelayConduct conduct_ = RelayConduct::Normal;
    RelayRecord record_;
    int connectionCount_ = 0;
    std::map<std::string, std::shared_ptr<Connection>> open_;
};

} // namespace standin
