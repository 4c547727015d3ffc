#include "network/websocketconnection.hpp"

#include "network/RelayMessages.hpp"
#include "network/RelaySession.hpp"

#include "json/JsonFunctions.hpp"

#include <string>
#include <utility>

namespace veltrano::websockets {

namespace {

// The reply to one pushed text: whether the handler took it. A handler that throws did not.
std::string ReplyFor(const RelayMessageHandler& onMessage, const std::string& received) {
    bool accepted = false;
    try {
        accepted = onMessage && onMessage(GS::UniString(received, GS::CC_System));
    } catch (...) {
        accepted = false;
    }
    TextureResult result;
    result.Success.Set(accepted);
    return zorvane::json::ToJsonString(result, true).ToCStr(GS::CC_System);
}

} // namespace

websocketconnection::websocketconnection(const GS::UniString& host, RelayMessageHandler onMessage,
                                         RelayRegisteredHandler onRegistered, RelayTimeLimits limits) {
    std::string hostBytes = host.ToCStr(GS::CC_System);
    eventLoop_ = std::make_shared<boost::asio::io_context>();
    stopSignal_.disconnect_all_slots();
    stopSignal_.connect([eventLoop = eventLoop_] { eventLoop->stop(); });

    RelayReplyProducer replyProducer = [onMessage = std::move(onMessage)](const std::string& received) {
        return ReplyFor(onMessage, received);
    };
    // The thread is joined before this object goes, so the callback may store into it.
    RelayRegistrationCallback registered = [this, onRegistered = std::move(onRegistered)](API_Guid appId) {
        {
            std::lock_guard lock(appIdMutex_);
            appId_ = appId;
        }
        if (onRegistered)
            onRegistered(appId);
    };
    relayThread_ =
        std::make_shared<std::thread>(RunRelayThread, std::move(hostBytes), std::string("443"),
                                      std::move(replyProducer), eventLoop_, std::move(registered), limits);
}

websocketconnection::~websocketconnection() {
    if (relayThread_) {
        stopSignal_();
        relayThread_->join();
        relayThread_.reset();
    }
    // What the stopped exchange still had pending goes with its event loop.
    eventLoop_.reset();
    stopSignal_.disconnect_all_slots();
}

std::optional<API_Guid> websocketconnection::getAppId() const {
    std::lock_guard lock(appIdMutex_);
    return appId_;
}

} // namespace veltrano::websockets
