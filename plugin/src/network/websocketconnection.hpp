#pragma once

#include "network/NetworkTimeLimits.hpp"

#include "GSRoot/UniString.hpp"
#include "HostInterface/APIGuid.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Takes one text the relay pushed; true when the add-on accepted it. Runs on the relay thread.
using RelayMessageHandler = std::function<bool(const GS::UniString&)>;
// Takes the app id the relay handed out.
using RelayRegisteredHandler = std::function<void(API_Guid)>;

namespace veltrano::websockets {

// The add-on's one connection to the maker's relay: a thread of its own that runs the exchange (see
// RelaySession.hpp) with the relay host on port 443. Made and destroyed on the host's main thread; the
// callbacks run on the relay thread: onMessage for each pushed text, onRegistered once, when the relay has
// registered the add-on.
class websocketconnection {
public:
    websocketconnection(const GS::UniString& host, RelayMessageHandler onMessage,
                        RelayRegisteredHandler onRegistered, RelayTimeLimits limits = {});
    // Stops the relay's event loop and joins the thread, whatever state the exchange is in.
    ~websocketconnection();
    websocketconnection(const websocketconnection&) = delete;
    websocketconnection& operator=(const websocketconnection&) = delete;

    // The app id, once the relay has registered the add-on; it stays after the exchange has ended.
    std::optional<API_Guid> getAppId() const;

private:
    boost::signals2::signal<void()> stopSignal_;
    std::shared_ptr<boost::asio::io_context> eventLoop_;
    mutable std::mutex appIdMutex_;
    std::optional<API_Guid> appId_;
    std::shared_ptr<std::thread> relayThread_;
};

} // namespace veltrano::websockets
