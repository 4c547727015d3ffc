// A minimal add-on module for the simulated host's loader: it registers its resources under its own name as
// it loads, takes the host's entry points, registers two menus and one command, and answers that command by
// reporting its first parameter. Its second menu, and the command with the parameter Show=dialog, show a
// modal dialog with no page and report how it closed, so that the host's refusal to unload a module whose
// code runs can be seen.

#include "HostInterface/HostOperations.hpp"
#include "HostInterface/ModuleInterface.hpp"
#include "RS/ResourceModule.hpp"

#include <cstring>

namespace {

constexpr GSType TinyCommand = FourCharCode("TNY1");
constexpr Int16 ItemMenu = 32600;
constexpr Int16 DialogMenu = 32602;

// Its identity: developer id 'TINY', local id 1.
const char identifier[] = "\x08\x00\x00\x00\x59\x4E\x49\x54\x01\x00\x00\x00";
const RSResourceEntry entries[] = {
    {RSStringListType, 32000, 1, "Tiny", 4},
    {RSStringListType, 32600, 1, "Tiny", 4},
    {RSStringListType, 32600, 2, "Tiny item^10001", 15},
    {RSStringListType, 32602, 1, "Tiny", 4},
    {RSStringListType, 32602, 2, "Tiny dialog^10002", 17},
    {RSIdentifierType, 32500, 0, identifier, 12},
};

struct Resources {
    Resources() : module(RSRegisterModule(RSModuleTable{"TinyAddOn", entries, 6})) {}
    ~Resources() { RSUnregisterModule(module); }
    GSResModule module;
} resources;

GSErrCode CheckEnvironment(HostEnvironment* environment) {
    std::strcpy(environment->addOnName, "Tiny");
    std::strcpy(environment->addOnDescription, "a module for the loader's test");
    return HostAddOnKind_Normal;
}

GSErrCode RegisterInterface() {
    GSErrCode err = HostMenuAdd(ItemMenu, 32601, 0, 0);
    if (err == NoError)
        err = HostMenuAdd(DialogMenu, 32603, 0, 0);
    return err != NoError ? err : HostCommandDeclare(TinyCommand, 1);
}

GSErrCode ShowDialog() {
    HostWindowSetup setup;
    setup.kind = HostWindowKind::ModalDialog;
    setup.title = GS::UniString("Tiny dialog");
    setup.width = 200;
    setup.height = 100;
    Int32 window = 0;
    GSErrCode err = HostWindowCreate(&setup, &window);
    if (err != NoError)
        return err;
    Int32 response = -1;
    err = HostWindowRunModal(window, &response);
    HostWindowDestroy(window);
    // Runs in this module after the loop: a module unloaded meanwhile would crash the host here.
    return err != NoError ? err : HostReportMessage("the dialog closed with %d", false, response);
}

GSErrCode MenuHandler(const HostMenuParams* params) {
    if (params->menuResId == DialogMenu)
        return ShowDialog();
    return HostReportMessage("menu %d item %d", false, params->menuResId, params->itemIndex);
}

GSErrCode CommandHandler(HostCommandParamList* list) {
    HostCommandParam param;
    param.index = 0;
    if (HostCommandParamsAt(list, &param) != NoError)
        return NoError;
    // A command can open the dialog too, as a pushed import opens its message window.
    if (std::strcmp(param.name, "Show") == 0 &&
        std::strcmp(static_cast<const char*>(param.value), "dialog") == 0)
        return ShowDialog();
    return HostReportMessage("%s=%s", false, param.name, static_cast<const char*>(param.value));
}

GSErrCode Initialize() {
    HostMenuSetHandler(ItemMenu, MenuHandler);
    HostMenuSetHandler(DialogMenu, MenuHandler);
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
