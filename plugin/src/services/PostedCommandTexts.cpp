#include "services/PostedCommandTexts.hpp"

#include <list>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace zorvane::services {
namespace {

std::mutex textsMutex;

using TextMap = std::map<const HostCommandParamList*, std::list<std::string>>;

// A list's texts in list nodes, which never move, so the bytes handed out stay where they are. Never
// destroyed: the timer thread may still end a failed tick while the module's statics are being destroyed.
// The map is built in the module's own static storage, not on the heap: once the host unloads the module,
// a heap object known only to the module's statics could never be freed again.
TextMap& Texts() {
    alignas(TextMap) static unsigned char storage[sizeof(TextMap)];
    static TextMap* const texts = new (storage) TextMap;
    return *texts;
}

} // namespace

const char* HoldCommandText(const HostCommandParamList* list, std::string text) {
    std::lock_guard lock(textsMutex);
    std::list<std::string>& held = Texts()[list];
    held.push_back(std::move(text));
    return held.back().c_str();
}

void DropCommandTexts(const HostCommandParamList* list) {
    std::list<std::string> dropped;
    {
        std::lock_guard lock(textsMutex);
        const auto found = Texts().find(list);
        if (found == Texts().end())
            return;
        dropped = std::move(found->second);
        Texts().erase(found);
    }
}

std::size_t HeldCommandTextCount() {
    std::lock_guard lock(textsMutex);
    std::size_t count = 0;
    for (const auto& [list, texts] : Texts())
        count += texts.size();
    return count;
}

} // namespace zorvane::services
