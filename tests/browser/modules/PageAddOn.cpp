// A small add-on module with pages: its first menu shows a modal dialog whose browser shows the address of
// item 3 of its string list and reports how the dialog closed; its second menu asks the system shell to
// open the address of item 4; its third posts a command to itself that shows the same dialog later, from
// the host's main loop.

#include "HostInterface/HostOperations.hpp"
#include "HostInterface/ModuleInterface.hpp"
#include "RS/ResourceModule.hpp"
#include "Shell/ShellExecute.hpp"

#include <cstring>

namespace {

// Each menu ID names a string list in entries whose item 1 is the menu title and item 2 the menu
// item text.
constexpr Int16 DialogMenu = 32600;
constexpr Int16 ShellMenu = 32610;
constexpr Int16 PostedDialogMenu = 32620;
constexpr GSType DialogCommand = 0x50474443; // 'PGDC'

const char identifier[] = "\x08\x00\x00\x00\x45\x47\x41\x50\x01\x00\x00\x00";
const char dialogPage[] = "https://generator.veltrano.example/data-consent";
const char shellPage[] = "https://generator.veltrano.example/settings?from=shell";
// The fifth field is the byte length of the text, for example 21 for "Show the dialog^10001". The
// identifier row gives 12 explicitly because its bytes include zeros, so its length cannot be
// found by scanning for a terminator.
const RSResourceEntry entries[] = {
    {RSStringListType, 32000, 1, "Pages", 5},
    {RSStringListType, DialogMenu, 1, "Dialog", 6},
    {RSStringListType, DialogMenu, 2, "Show the dialog^10001", 21},
    {RSStringListType, ShellMenu, 1, "Shell", 5},
    {RSStringListType, ShellMenu, 2, "Open the page^10002", 19},
    {RSStringListType, PostedDialogMenu, 1, "Later", 5},
    {RSStringListType, PostedDialogMenu, 2, "Show the dialog later^10003", 27},
    {RSIdentifierType, 32500, 0, identifier, 12},
};

struct Resources {
    // The 8 passed here must match the number of rows in entries. The module stays registered for
    // as long as this static object lives.
    Resources() : module(RSRegisterModule(RSModuleTable{"PageAddOn", entries, 8})) {}
    ~Resources() { RSUnregisterModule(module); }
    GSResModule module;
} resources;

GSErrCode CheckEnvironment(HostEnvironment* environment) {
    std::strcpy(environment->addOnName, "Pages");
    std::strcpy(environment->addOnDescription, "a module with a dialog and a shell request");
    return HostAddOnKind_Normal;
}

// The menus are added in order, and the first failure is returned at once. The command is declared
// only after all three menus were added.
GSErrCode RegisterInterface() {
    GSErrCode err = HostMenuAdd(DialogMenu, 0, 0, 0);
    if (err == NoError)
        err = HostMenuAdd(ShellMenu, 0, 0, 0);
    if (err == NoError)
        err = HostMenuAdd(PostedDialogMenu, 0, 0, 0);
    return err != NoError ? err : HostCommandDeclare(DialogCommand, 1);
}

GSErrCode ShowDialog() {
    // Item 1 is the browser that HostBrowserLoad addresses below. The window is 4 units wider and
    // taller than it, 404 by 300 plus 4.
    const HostWindowItem browser{1, HostBrowserItemType, 400, 300};
    HostWindowSetup setup;
    setup.kind = HostWindowKind::ModalDialog;
    setup.title = GS::UniString("Page dialog");
    setup.width = 404;
    setup.height = 304;
    setup.items = &browser;
    setup.itemCount = 1;
    Int32 window = 0;
    GSErrCode err = HostWindowCreate(&setup, &window);
    if (err != NoError)
        return err;
    err = HostBrowserLoad(window, 1, GS::UniString(dialogPage));
    Int32 response = -1;
    if (err == NoError)
        err = HostWindowRunModal(window, &response);
    // The window is destroyed whenever creation succeeded, even if loading or running it failed.
    // The close response is reported only when every step succeeded.
    HostWindowDestroy(window);
    if (err == NoError)
        HostReportMessage("the dialog closed with %d", false, static_cast<int>(response));
    return err;
}

GSErrCode DialogCommandHandler(HostCommandParamList* /*params*/) {
    return ShowDialog();
}

void ReleaseParams(HostCommandParamList* params) {
    HostCommandParamsRelease(params);
}

// Whoever owns the list at the end frees it. After a successful post, the host gets ReleaseParams
// to free it; after a failed post, this function frees it itself.
GSErrCode PostDialogCommand() {
    HostCommandParamList* list = nullptr;
    GSErrCode err = HostCommandParamsNew(&list);
    if (err != NoError)
        return err;
    const HostAddOnIdentity self{0x50414745, 1};
    err = HostCommandPostToMainLoop(&self, DialogCommand, 1, list, false, ReleaseParams);
    if (err != NoError)
        HostCommandParamsRelease(list);
    return err;
}

// Any ID other than the two dialog menus takes the shell branch. ShellExecuteA signals success
// with a value above 32, so anything lower becomes HostErr_Refused.
GSErrCode MenuHandler(const HostMenuParams* params) {
    if (params->menuResId == DialogMenu)
        return ShowDialog();
    if (params->menuResId == PostedDialogMenu)
        return PostDialogCommand();
    return ShellExecuteA(nullptr, "Open", shellPage, nullptr, nullptr, 1) > 32 ? NoError : HostErr_Refused;
}

GSErrCode Initialize() {
    // One handler serves all three menus and dispatches on menuResId. The command handler uses
    // version 1, as declared in RegisterInterface.
    HostMenuSetHandler(DialogMenu, MenuHandler);
    HostMenuSetHandler(PostedDialogMenu, MenuHandler);
    HostCommandSetHandler(DialogCommand, 1, DialogCommandHandler);
    return HostMenuSetHandler(ShellMenu, MenuHandler);
}

GSErrCode FreeData() {
    return NoError;
}

} // namespace

GSErrCode SetImportedFuncAddrs(const HostFunctionTable* table) {
    HostInterface::SetHostFunctionTable(table);
    return NoError;
}

// Gives the host the four startup callbacks defined above.
GSErrCode GetExportedFuncAddrs(HostStartupCallbacks* callbacks) {
    callbacks->checkEnvironment = CheckEnvironment;
    callbacks->registerInterface = RegisterInterface;
    callbacks->initialize = Initialize;
    callbacks->freeData = FreeData;
    return NoError;
}
