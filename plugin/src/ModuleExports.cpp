// The module's only two exports: the host hands over its entry points, then asks for the start-up
// callbacks.

#include "PluginMain.hpp"

#include "HostInterface/HostOperations.hpp"
#include "HostInterface/ModuleInterface.hpp"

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
