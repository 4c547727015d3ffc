#include "RS/ResourceModule.hpp"

#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <tuple>

namespace {

using ResourceKey = std::tuple<UInt32, Int32, Int32>; // type, id, index

struct Module {
    std::string name;
    std::map<ResourceKey, std::string> resources;
};

// Reads come from the main thread and from the add-on's own threads, so the registry is guarded; reads
// share the lock, registration takes it alone.
struct Registry {
    std::shared_mutex mutex;
    std::map<GSResModule, Module> modules;
    // Handles count up from a base that no small number reaches, so that a made-up handle (0, 1, ...) fails
    // instead of naming some module by chance.
    GSResModule lastHandle = GSResModule{0x5253} << 32;
};

Registry& TheRegistry() {
    // Never destroyed: modules may unregister from their own static destructors after ours would run.
    static auto* registry = new Registry;
    return *registry;
}

// Copies the bytes out while the lock is held; the text is built from the copy after the lock is released.
bool Lookup(GSResModule module, const ResourceKey& key, std::string& bytes) {
    Registry& registry = TheRegistry();
    std::shared_lock lock(registry.mutex);
    const auto found = registry.modules.find(module);
    if (found == registry.modules.end())
        return false;
    const auto resource = found->second.resources.find(key);
    if (resource == found->second.resources.end())
        return false;
    bytes = resource->second;
    return true;
}

} // namespace

GSResModule RSRegisterModule(const RSModuleTable& table) {
    if (table.entryCount > 0 && table.entries == nullptr)
        return InvalidResModule;
    Module module;
    module.name = table.moduleName != nullptr ? table.moduleName : "";
    for (UInt32 i = 0; i < table.entryCount; ++i) {
        const RSResourceEntry& entry = table.entries[i];
        if (entry.size > 0 && entry.bytes == nullptr)
            return InvalidResModule;
        std::string bytes = entry.size > 0 ? std::string(entry.bytes, entry.size) : std::string();
        if (!module.resources.emplace(ResourceKey{entry.type, entry.id, entry.index}, std::move(bytes))
                 .second)
            return InvalidResModule;
    }
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    const GSResModule handle = ++registry.lastHandle;
    registry.modules.emplace(handle, std::move(module));
    return handle;
}

void RSUnregisterModule(GSResModule module) {
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    registry.modules.erase(module);
}

GSResModule RSFindModule(const char* moduleName) {
    if (moduleName == nullptr)
        return InvalidResModule;
    Registry& registry = TheRegistry();
    std::shared_lock lock(registry.mutex);
    for (auto it = registry.modules.rbegin(); it != registry.modules.rend(); ++it)
        if (it->second.name == moduleName)
            return it->first;
    return InvalidResModule;
}

bool RSGetIndString_ParamAdapter(GS::UniString* text, Int32 listId, Int32 index, GSResModule module,
                                 int stringType, const char*, int) {
    if (text == nullptr)
        return false;
    text->Clear();
    if (stringType != RSStringListItems || index < 1)
        return false;
    std::string bytes;
    if (!Lookup(module, ResourceKey{RSStringListType, listId, index}, bytes))
        return false;
    *text = GS::UniString(bytes.data(), bytes.size(), GS::CC_UTF8);
    return true;
}

GSHandle RSLoadResource(UInt32 type, GSResModule module, Int32 id) {
    return RSLoadResourceItem(type, module, id, 0);
}

GSHandle RSLoadResourceItem(UInt32 type, GSResModule module, Int32 id, Int32 item) {
    std::string bytes;
    if (!Lookup(module, ResourceKey{type, id, item}, bytes))
        return nullptr;
    GSHandle handle = nullptr;
    if (BMPtrToHandle(bytes.data(), &handle, static_cast<Int64>(bytes.size())) != NoError)
        return nullptr;
    return handle;
}

namespace {

std::mutex imageCacheMutex;
std::set<GSResModule>& ImageCaches() {
    static std::set<GSResModule> caches;
    return caches;
}

} // namespace

void RSInitModuleImageCache(GSResModule module) {
    std::lock_guard lock(imageCacheMutex);
    ImageCaches().insert(module);
}

void RSRemoveModuleImageCache(GSResModule module) {
    std::lock_guard lock(imageCacheMutex);
    ImageCaches().erase(module);
}

bool RSHasModuleImageCache(GSResModule module) {
    std::lock_guard lock(imageCacheMutex);
    return ImageCaches().count(module) != 0;
}
