#pragma once

#include "hostsim/AddOnModule.hpp"
#include "hostsim/AddOnRegistry.hpp"
#include "hostsim/CallLog.hpp"
#include "hostsim/CommandParamLists.hpp"
#include "hostsim/EventLoop.hpp"
#include "hostsim/FailurePlan.hpp"
#include "hostsim/HostOperation.hpp"
#include "hostsim/OutputLogs.hpp"
#include "hostsim/SimulatedProject.hpp"
#include "hostsim/browser/ChromiumProcess.hpp"
#include "hostsim/browser/WindowSystem.hpp"

#include "HostInterface/HostFunctionTable.hpp"
#include "HostInterface/ModuleInterface.hpp"

#include "RS/ResourceModule.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hostsim {

// What the start-up callbacks of a loaded add-on answered.
struct StartupResults {
    GSErrCode checkEnvironment = NoError;
    GSErrCode registerInterface = NoError;
    GSErrCode initialize = NoError;
    HostEnvironment environment;
};

// The simulated host. It implements the host's entry-point table over a project of its own, keeps
// everything on disk below one root folder, and lets tests drive it (menus, selection, project events, the
// main loop) and look into it (calls, registrations, logs, the embedded library).
//
// The thread that makes it is its main thread. Only one simulated host exists at a time: it takes over the
// process-wide debug output, shell handler, special folders and the add-on's table of entry points, and
// gives them up again when it ends.
class SimulatedHost {
public:
    // The main GUID that the host gives its built-in library part 183 (the host fills the built-in
    // library's table with it while it runs).
    static constexpr const char* BuiltInPart183MainGuid = "F7CE8703-A287-4274-A6F7-01A5549405F4";

    // Below `root`: "settings" (special location 9), "temp" (12), "temp-alt" (13) and "projects".
    explicit SimulatedHost(const std::filesystem::path& root);
    ~SimulatedHost();
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    // The entry points as the host hands them to an add-on. Code linked into the test reaches them through
    // the Host* operations directly, since the host installs them for it as well.
    const HostFunctionTable& FunctionTable() const { return table_; }
    // The names of every host operation ("HostMenuAdd", ...).
    static const std::vector<std::string>& OperationNames();

    // Makes every later call of the operation fail with `code` (see FailurePlan); throws for an unknown
    // operation name.
    void Fail(const std::string& operation, GSErrCode code,
              std::optional<std::string> arguments = std::nullopt, int times = FailurePlan::Always);
    void ClearFailures();
    // Takes the operation's entry out of the table, as a host that does not offer it.
    void RemoveEntry(const std::string& operation);

    // Special folders.
    std::filesystem::path SpecialLocationRoot(int id) const;
    void SetSpecialLocationAvailable(int id, bool available);
    // Files and folders directly inside the temporary folder.
    std::size_t TemporaryEntryCount() const;

    // The open project, and a new one in its place (a new folder with an empty embedded library). What the
    // start of a project's embedded library leaves unsettled (see EmbeddedLibrary) is told in the report
    // window, a line each.
    SimulatedProject& Project() { return *project_; }
    SimulatedProject& NewProject(const std::string& name);
    // Saves the open project into a project file, which becomes its file (see SimulatedProject::SaveTo).
    void SaveProject(const std::filesystem::path& file);
    // Opens a saved project in place of the open one, named after the file. Throws std::runtime_error for a
    // file that is no project file; the open project then stays.
    SimulatedProject& OpenProject(const std::filesystem::path& file);

    // The identity that posted commands must carry; any identity passes until one is set.
    void SetAddOnIdentity(const HostAddOnIdentity& identity);
    // Reads the add-on's resources from now on: the default texts of the menus it adds (item 2 of each
    // menu's string list) and its identity (the identifier resource). StartAddOn does this itself for a
    // module whose resources are registered under the module file's name. False when the handle names no
    // resources.
    bool UseAddOnResources(GSResModule module);

    // Drivers, on the main thread. Each calls the add-on's handler as the host would; an exception that
    // leaves the handler is caught and recorded as a fault.
    GSErrCode SelectMenu(Int16 menuResId, Int32 itemIndex = 1);
    GSErrCode ChangeSelection(const HostSelectionInfo& selection);
    // Sends the code as it is (several bits at once too) when it shares a bit with the watched mask.
    GSErrCode SendProjectEvent(UInt32 eventCode);
    // Runs the commands posted so far: for each the handler registered for its code and version, then its
    // completion. Returns how many ran.
    std::size_t RunMainLoop();

    // Loads an add-on module with dlopen, finds its resources, hands it the entry points and runs
    // CheckEnvironment, RegisterInterface and Initialize. Nothing when the module cannot be loaded (reason in
    // `error`).
    std::optional<StartupResults> StartAddOn(const std::filesystem::path& module,
                                             std::string* error = nullptr);
    // Runs FreeData and unloads the module; commands still queued for it are dropped, and everything it
    // registered (menus, commands, handlers) goes with it, so that a later StartAddOn registers anew.
    //
    // A module is never unloaded while its code runs: asked while a call into it is on the stack (a
    // callback, a handler, a modal dialog's loop), the answer is HostErr_Busy and the unload is only noted;
    // it happens as soon as the outermost call into the module has returned, and the unload listener hears
    // FreeData's result then. HostErr_NotFound when no add-on is loaded.
    GSErrCode StopAddOn();
    // What of the module runs now ("the menu handler for 32600", "the modal loop of the dialog \"Msg\""),
    // empty when nothing does.
    std::string RunningAddOnCode() const;
    bool UnloadPending() const { return unloadPending_; }
    bool AddOnLoaded() const { return module_ != nullptr; }
    // Called on the main thread with FreeData's result when a noted unload has happened. Null for none.
    void SetUnloadListener(std::function<void(GSErrCode freeDataResult)> listener);

    const CallLog& Calls() const { return calls_; }
    // Whether the host keeps its log of calls (see CallLog::SetKeeping); it does from the start.
    void KeepCallLog(bool keep) { calls_.SetKeeping(keep); }
    const AddOnRegistry& Registry() const { return registry_; }
    AddOnRegistry& Registry() { return registry_; }
    const OutputLogs& Outputs() const { return *outputs_; }
    const CommandParamLists& ParamLists() const { return paramLists_; }
    EventLoop& Loop() { return loop_; }
    // The add-on's windows and the browser engine that shows their pages.
    WindowSystem& Windows() { return *windows_; }

    // Starts the host's one browser (headless Chromium) for the windows' pages. A browser that cannot be
    // started is reported in the report window; the answer is then false and the windows show no pages.
    bool StartBrowser(const ChromiumLaunch& launch, std::string* error = nullptr);

    // Called, from whichever thread the add-on asks on, after each request to the system shell has been
    // recorded; a session uses it to show the web addresses the add-on opens. Null for none.
    void SetShellListener(std::function<void(const ShellOpen& open)> listener);

    // What went wrong on the add-on's side so far: parameter lists released twice or used after their
    // release, exceptions that reached the host, main-thread operations called from other threads.
    std::vector<std::string> Faults() const;

private:
    struct EntryPoints;
    friend struct EntryPoints;
    static HostFunctionTable MakeTable(SimulatedHost* host);
    // The entries of the window operations, which the window system carries out.
    static void AddWindowEntries(HostFunctionTable& table);

    // Checks the failure plan, runs the operation and records the call; a call of a main-thread operation
    // from another thread is a fault.
    GSErrCode Enter(HostOperation operation, std::string arguments, const std::function<GSErrCode()>& body);
    // Calls into the add-on; an escaping exception becomes a fault and the answer HostErr_Refused.
    GSErrCode CallAddOn(const std::string& what, const std::function<GSErrCode()>& call);
    void AddFault(std::string fault);
    bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }
    GSErrCode PostCommand(const PostedCommand& command);
    void RunCommand(const PostedCommand& command);
    // Tells in the report window what the start of the project's embedded library left unsettled.
    void ReportLibraryStart();
    // Runs FreeData and unloads the module at once; only when none of its code is on the stack.
    GSErrCode UnloadNow();
    // Carries out a noted unload when no call into the module is on the stack any more. The host calls it
    // wherever its own code has the stack to itself again.
    void FinishPendingUnload();

    std::filesystem::path root_;
    std::thread::id mainThread_;
    HostFunctionTable table_;
    CallLog calls_;
    FailurePlan failures_;
    AddOnRegistry registry_;
    std::shared_ptr<OutputLogs> outputs_;
    CommandParamLists paramLists_;
    EventLoop loop_;
    std::unique_ptr<WindowSystem> windows_;
    std::unique_ptr<SimulatedProject> project_;
    int projectCount_ = 0;
    std::optional<HostAddOnIdentity> identity_;
    std::unique_ptr<AddOnModule> module_;
    HostStartupCallbacks callbacks_;
    // The calls into the module now on the main thread's stack, outermost first.
    std::vector<std::string> addOnCalls_;
    bool unloadPending_ = false;
    std::function<void(GSErrCode)> unloadListener_;

    std::shared_ptr<std::mutex> shellMutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::function<void(const ShellOpen&)>> shellListener_ =
        std::make_shared<std::function<void(const ShellOpen&)>>();

    mutable std::mutex faultMutex_;
    std::vector<std::string> faults_;
};

} // namespace hostsim
