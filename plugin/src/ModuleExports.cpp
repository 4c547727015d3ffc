// The module's only two exports: the host hands over its entry points, then asks for the start-up
// callbacks.

#include "PluginMain.hpp"

#include "Resources.hpp"

#include "HostInterface/HostOperations.hpp"
#include "HostInterface/ModuleInterface.hpp"
#include "RS/ResourceModule.hpp"

namespace {

// The module's image cache lives exactly as long as the module is loaded.
struct ModuleImageCache {
    ModuleImageCache() : module(HostResourceModule()) { RSInitModuleImageCache(module); }
    ~ModuleImageCache() { RSRemoveModuleImageCache(module); }
    GSResModule module;
} moduleImageCache;

} // namespace

GSErrCode SetImportedFuncAddrs(const HostFunctionTable* table) {
    HostInterface::SetHostFunctionTable(table);
    return NoError;
}

GSErrCode GetExportedFuncAddrs(HostStartupCallbacks* callbacks) {
    if (callbacks == nullptr)
        return HostErr_BadParameter;
    callbacks->checkEnvironment = CheckEnvironment;
    callbacks->registerInterface = RegisterInterface;
    callbacks->initialize = Initialize;
    callbacks->freeData = FreeData;
    return NoError;
}
