// A minimal add-on module for the simulated host's loader: it registers its resources under its own name as
// it loads, takes the host's entry points, registers one menu and one command, and answers that command by
// reporting its first parameter.

#include "HostInterface/HostOperations.hpp"
#include "HostInterface/ModuleInterface.hpp"
#include "RS/ResourceModule.hpp"

#include <cstring>

namespace {

constexpr GSType TinyCommand = FourCharCode("TNY1");

// Its identity: developer id 'TINY', local id 1.
const char identifier[] = "\x08\x00\x00\x00\x59\x4E\x49\x54\x01\x00\x00\x00";
const RSResourceEntry entries[] = {
    {RSStringListType, 32000, 1, "Tiny", 4},
    {RSStringListType, 32600, 1, "Tiny", 4},
    {RSStringListType, 32600, 2, "Tiny item^10001", 15},
    {RSIdentifierType, 32500, 0, identifier, 12},
};

struct Resources {
    Resources() : module(RSRegisterModule(RSModuleTable{"TinyAddOn", entries, 4})) {}
    ~Resources() { RSUnregisterModule(module); }
    GSResModule module;
} resources;

GSErrCode CheckEnvironment(HostEnvironment* environment) {
    std::strcpy(environment->addOnName, "Tiny");
    std::strcpy(environment->addOnDescription, "a module for the loader's test");
    return HostAddOnKind_Normal;
}

GSErrCode RegisterInterface() {
    const GSErrCode err = HostMenuAdd(32600, 32601, 0, 0);
    return err != NoError ? err : HostCommandDeclare(TinyCommand, 1);
}

GSErrCode MenuHandler(const HostMenuParams* params) {
    return HostReportMessage("menu %d item %d", false, params->menuResId, params->itemIndex);
}

GSErrCode CommandHandler(HostCommandParamList* list) {
    HostCommandParam param;
    param.index = 0;
    if (HostCommandParamsAt(list, &param) == NoError)
        HostReportMessage("%s=%s", false, param.name, static_cast<const char*>(param.value));
    return NoError;
}

GSErrCode Initialize() {
    HostMenuSetHandler(32600, MenuHandler);
    HostKeepLoaded(true);
    return HostCommandSetHandler(TinyCommand, 1, CommandHandler);
}

GSErrCode FreeData() {
    return HostReportMessage("freed", false);
}

} // namespace

GSErrCode SetImportedFuncAddrs(const HostFunctionTable* table) {
    HostInterface::SetHostFunctionTable(table);
    return NoError;
}

GSErrCode GetExportedFuncAddrs(HostStartupCallbacks* callbacks) {
    callbacks->checkEnvironment = CheckEnvironment;
    callbacks->registerInterface = RegisterInterface;
    callbacks->initialize = Initialize;
    callbacks->freeData = FreeData;
    return NoError;
}
