#include "services/PostTriggerCommand.hpp"

#include "services/SelfCommand.hpp"

void PostTriggerCommand(std::shared_ptr<zorvane::services::GsTimerTrigger> trigger) {
    // The handler matches the parameter's name only; the value just names the trigger it releases.
    const bool posted = zorvane::services::PostSelfCommand(
        TriggerCommandCode, TriggerCommandVersion, "Trigger",
        [&trigger](HostCommandParamList*) -> const void* { return trigger.get(); });
    if (!posted && trigger)
        trigger->Notify();
}
