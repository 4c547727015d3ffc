/*
 * Loads an add-on shared module with dlopen and looks up its two exports, keeping the handle open
 * for as long as the object lives. Load is the only way to build one. It returns null, and fills
 * `error` when one is given, if either the open or a lookup fails. The two call methods pass
 * straight through to the looked-up function pointers.
 */
#include "hostsim/AddOnModule.hpp"

#include <dlfcn.h>

namespace hostsim {

std::unique_ptr<AddOnModule> AddOnModule::Load(const std::filesystem::path& path, std::string* error) {
    // The module's own symbols stay local to it; only the two exports are looked up.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr)
            *error = dlerror();
        return nullptr;
    }
    auto setImported =
        reinterpret_cast<SetImportedFuncAddrsFunction>(dlsym(handle, SetImportedFuncAddrsName));
    auto getExported =
        reinterpret_cast<GetExportedFuncAddrsFunction>(dlsym(handle, GetExportedFuncAddrsName));
    // When both lookups fail, the message names only the set-imported export, since it is checked
    // first.
    if (setImported == nullptr || getExported == nullptr) {
        if (error != nullptr)
            *error =
                "the module does not export " +
                std::string(setImported == nullptr ? SetImportedFuncAddrsName : GetExportedFuncAddrsName);
        // Closes the handle before giving up, so a module that lacks an export is not left loaded.
        dlclose(handle);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it and `new` is wrapped
    // directly.
    return std::unique_ptr<AddOnModule>(new AddOnModule(handle, setImported, getExported));
}

AddOnModule::AddOnModule(void* handle, SetImportedFuncAddrsFunction setImported,
                         GetExportedFuncAddrsFunction getExported)
    : handle_(handle), setImported_(setImported), getExported_(getExported) {}

AddOnModule::~AddOnModule() {
    // Copying is deleted, so each handle is closed exactly once.
    dlclose(handle_);
}

GSErrCode AddOnModule::SetImportedFuncAddrs(const HostFunctionTable& table) const {
    return setImported_(&table);
}

GSErrCode AddOnModule::GetExportedFuncAddrs(HostStartupCallbacks* callbacks) const {
    return getExported_(callbacks);
}

} // namespace hostsim
