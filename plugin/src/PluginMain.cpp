#include "PluginMain.hpp"

#include "services/PostedCommandTexts.hpp"

#include "HostInterface/HostOperations.hpp"

void EventLoopCommandDone(HostCommandParamList* params) {
    if (params == nullptr)
        return;
    zorvane::services::DropCommandTexts(params);
    HostCommandParamsRelease(params);
}
