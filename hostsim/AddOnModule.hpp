#pragma once

#include "HostInterface/ModuleInterface.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace hostsim {

// An add-on module loaded with dlopen, as the host loads it, with its two exports looked up.
class AddOnModule {
public:
    // The loaded module, or null with the reason in `error`.
    static std::unique_ptr<AddOnModule> Load(const std::filesystem::path& path, std::string* error);
    ~AddOnModule();
    AddOnModule(const AddOnModule&) = delete;
    AddOnModule& operator=(const AddOnModule&) = delete;

    // Hands the module the host's entry points.
    GSErrCode SetImportedFuncAddrs(const HostFunctionTable& table) const;
    // Asks the module for its start-up callbacks.
    GSErrCode GetExportedFuncAddrs(HostStartupCallbacks* callbacks) const;

private:
    AddOnModule(void* handle, SetImportedFuncAddrsFunction setImported,
                GetExportedFuncAddrsFunction getExported);

    void* handle_;
    SetImportedFuncAddrsFunction setImported_;
    GetExportedFuncAddrsFunction getExported_;
};

} // namespace hostsim
