/*
 * Posts one-parameter add-on commands to the add-on itself. On any failure it drops the texts held
 * under the list and releases the list, because no EventLoopCommandDone will come for it.
 */
#include "services/SelfCommand.hpp"

#include "PluginMain.hpp"
#include "services/AddOnIdentity.hpp"
#include "services/PostedCommandTexts.hpp"

#include "HostInterface/HostOperations.hpp"

#include <algorithm>
#include <cstring>

namespace zorvane::services {

bool PostSelfCommand(GSType code, Int32 version, const char* name,
                     const std::function<const void*(HostCommandParamList*)>& valueFor) noexcept {
    HostCommandParamList* list = nullptr;
    if (HostCommandParamsNew(&list) != NoError || list == nullptr)
        return false;
    bool posted = false;
    try {
        HostCommandParam param;
        // At most one byte less than the field is copied, so a longer name is cut and the last
        // byte stays as it was.
        std::memcpy(param.name, name, std::min(std::strlen(name), sizeof param.name - 1));
        param.type = HostCommandParamType_Text;
        // valueFor gets the new list so that it can hold a text under it before the post.
        param.value = valueFor(list);
        // A command without its parameter would be handled as if nothing had been sent.
        if (HostCommandParamsAppend(list, &param) == NoError) {
            const HostAddOnIdentity identity = ReadAddOnIdentity();
            posted = HostCommandPostToMainLoop(&identity, code, version, list, false, EventLoopCommandDone) ==
                     NoError;
        }
    } catch (...) {
        posted = false;
    }
    if (!posted) {
        DropCommandTexts(list);
        HostCommandParamsRelease(list);
    }
    return posted;
}

} // namespace zorvane::services
