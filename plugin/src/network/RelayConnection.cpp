#include "network/RelayConnection.hpp"

#include "Srv_ConfigurationService.hpp"
#include "services/GsTimer.hpp"
#include "services/PostTriggerCommand.hpp"
#include "services/PostedCommandTexts.hpp"
#include "services/SelfCommand.hpp"

#include <memory>
#include <optional>

namespace {

// Made by the first StartRelay, released at unload; a connection whose exchange has ended stays.
std::shared_ptr<veltrano::websockets::websocketconnection> relayConnection;

} // namespace

void StartRelay(RelayRegisteredHandler onRegistered) {
    if (relayConnection) {
        // The relay thread guards its own call of the callback; this one must not throw into the menu either.
        try {
            if (const std::optional<API_Guid> appId = relayConnection->getAppId(); appId && onRegistered)
                onRegistered(*appId);
        } catch (...) {
        }
        return;
    }
    try {
        zorvane::services::GsTimer::getInstance()->Start(PostTriggerCommand,
                                                         zorvane::services::surfaceCheckIntervalSeconds);
        // Settings without a relay host leave the connection nothing to reach; it ends at once, silently.
        const GS::UniString host =
            zorvane::services::ConfigurationService::getInstance()->getWebsocketUrl().value_or(GS::UniString());
        relayConnection = std::make_shared<veltrano::websockets::websocketconnection>(
            host, OnRelayMessage, std::move(onRegistered));
    } catch (...) {
        // No settings or no thread: the add-on goes on without pushes, and a later call tries again.
    }
}

bool OnRelayMessage(const GS::UniString& text) {
    return zorvane::services::PostSelfCommand(
        DownloadUrlCommandCode, DownloadUrlCommandVersion, "DownloadUrl",
        [&text](HostCommandParamList* list) -> const void* {
            return zorvane::services::HoldCommandText(list, text.ToCStr(GS::CC_System));
        });
}

void ReleaseRelayConnection() {
    relayConnection.reset();
}
