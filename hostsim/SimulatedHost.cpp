/*
 * Implements the simulated host. The constructor claims the process-wide hooks (special-folder
 * roots, the host function table, debug output, the shell handler and the built-in library GUID),
 * and the destructor releases them again. Calls from the add-on into the host pass through Enter,
 * which checks the failure plan, logs the call and turns host exceptions into faults. Calls from
 * the host into the add-on pass through CallAddOn, which tracks their nesting on the main thread
 * in addOnCalls_. StopAddOn only notes an unload while add-on code is on that stack; the drivers,
 * the main loop and the windows' pump callback then call FinishPendingUnload once their call has
 * returned.
 */
#include "hostsim/SimulatedHost.hpp"

#include "hostsim/browser/DevToolsBrowser.hpp"

#include "HostInterface/HostErrors.hpp"
#include "HostInterface/HostOperations.hpp"

#include "BuiltInLibrary/BuiltInLibraryMainGuidContainer.hpp"
#include "GSRoot/DebugPrint.hpp"
#include "InputOutput/FileSystem.hpp"
#include "Shell/ShellExecute.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace fs = std::filesystem;

namespace hostsim {

namespace {

// Set by the constructor and cleared at the end of the destructor. Because exchange reads and sets
// in one step, a second host sees true and throws.
std::atomic<bool> hostExists{false};

// What the system shell answers when it took a request.
constexpr int ShellAccepted = 42;

// Maps a special-location id to its folder name below the root. Any id outside SpecialLocations
// gives nullptr, which SpecialLocationRoot turns into invalid_argument.
const char* SpecialFolderName(int id) {
    switch (id) {
    case IO::FileSystem::UserSettings:
        return "settings";
    case IO::FileSystem::Temporary:
        return "temp";
    case IO::FileSystem::AlternativeTemporary:
        return "temp-alt";
    default:
        return nullptr;
    }
}

// Resources the host reads from every add-on.
constexpr Int32 AddOnInfoStrings = 32000;
constexpr Int32 AddOnIdentifierResource = 32500;

// The locations that the constructor roots below root_ and the destructor unsets; each must have a
// name in SpecialFolderName.
constexpr int SpecialLocations[] = {IO::FileSystem::UserSettings, IO::FileSystem::Temporary,
                                    IO::FileSystem::AlternativeTemporary};

// Formats a command as its four-character code text, a space and the version, for the names of
// add-on calls and of faults.
std::string CommandText(GSType code, Int32 version) {
    return FourCharCodeText(code) + " " + std::to_string(version);
}

} // namespace

SimulatedHost::SimulatedHost(const fs::path& root)
    : root_(fs::absolute(root)), mainThread_(std::this_thread::get_id()),
      outputs_(std::make_shared<OutputLogs>()) {
    // Checked before anything global is changed, so a second host throws without disturbing the
    // first.
    if (hostExists.exchange(true))
        throw std::logic_error("only one simulated host may exist at a time");
    for (int id : SpecialLocations) {
        // Created on disk before the file system is pointed at it, so code that asks for the
        // location finds an existing folder.
        fs::create_directories(root_ / SpecialFolderName(id));
        IO::fileSystem.SetSpecialLocationRoot(id, root_ / SpecialFolderName(id));
    }
    // A project must exist before the window system and the entry points run, because Enter notes
    // operations in project_'s history.
    NewProject("Untitled");
    // The report callback captures the shared logs rather than this. The third callback drains
    // posted commands and then finishes a noted unload, as RunMainLoop does.
    windows_ = std::make_unique<WindowSystem>(
        [logs = outputs_](const std::string& text) {
            logs->AddReport(ReportEntry{text, true});
        },
        [this](const std::string& fault) { AddFault(fault); },
        [this] {
            loop_.RunPending([this](const PostedCommand& command) { RunCommand(command); });
            FinishPendingUnload();
        });
    // The destructor clears this container again.
    BL::BuiltInLibraryMainGuidContainer::GetInstance().SetMainGuid(BL::BuiltInLibPartID{183},
                                                                   GS::Guid(BuiltInPart183MainGuid));
    // Built once windows_ and project_ exist and installed process-wide, so code linked into the
    // test reaches the same entries. The destructor uninstalls it.
    table_ = MakeTable(this);
    HostInterface::SetHostFunctionTable(&table_);
    // Captures the shared logs by value, so writes from add-on threads go through OutputLogs' own
    // mutex.
    GS::SetDebugOutput([logs = outputs_](const std::string& text) { logs->AddDebugText(text); });
    // The handler copies the shared pointers. It records the request first, then calls the
    // listener under shellMutex_, so SetShellListener cannot swap the listener mid-call. It
    // ignores the third argument and answers ShellAccepted every time.
    platform::SetShellHandler([logs = outputs_, mutex = shellMutex_, listener = shellListener_](
                                  const std::string& verb, const std::string& target, int) {
        const ShellOpen open{verb, target};
        logs->AddShellOpen(open);
        const std::lock_guard lock(*mutex);
        if (*listener)
            (*listener)(open);
        return ShellAccepted;
    });
}

SimulatedHost::~SimulatedHost() {
    // A still-loaded add-on is unloaded first, so FreeData runs while the table and hooks it may
    // call are still installed.
    if (module_)
        UnloadNow();
    HostInterface::SetHostFunctionTable(nullptr);
    GS::SetDebugOutput(nullptr);
    platform::SetShellHandler(nullptr);
    BL::BuiltInLibraryMainGuidContainer::GetInstance().Clear();
    // The folders go with the test's root; nothing may be created there again after the host has ended.
    for (int id : SpecialLocations)
        IO::fileSystem.SetSpecialLocationRoot(id, std::nullopt);
    // Cleared last, after every global has been released, so the next host can be made only once
    // this one has let go of them all.
    hostExists = false;
}

void SimulatedHost::Fail(const std::string& operation, GSErrCode code, std::optional<std::string> arguments,
                         int times) {
    // Checked against the operation list, so a misspelt name throws instead of never matching.
    if (!FindOperation(operation))
        throw std::invalid_argument("no host operation is called " + operation);
    failures_.Fail(operation, code, std::move(arguments), times);
}

void SimulatedHost::ClearFailures() {
    failures_.ClearAll();
}

fs::path SimulatedHost::SpecialLocationRoot(int id) const {
    const char* name = SpecialFolderName(id);
    if (name == nullptr)
        throw std::invalid_argument("the host has no special location " + std::to_string(id));
    // For example, IO::FileSystem::Temporary gives root_ / "temp".
    return root_ / name;
}

void SimulatedHost::SetSpecialLocationAvailable(int id, bool available) {
    const fs::path folder = SpecialLocationRoot(id);
    // The folder stays on disk. Making a location unavailable only unsets the file system's root,
    // and making it available points the root back at the same folder. An unknown id throws before
    // anything changes.
    IO::fileSystem.SetSpecialLocationRoot(id, available ? std::optional(folder) : std::nullopt);
}

std::size_t SimulatedHost::TemporaryEntryCount() const {
    std::error_code ec;
    auto entries = fs::directory_iterator(SpecialLocationRoot(IO::FileSystem::Temporary), ec);
    // Counts direct entries only. A missing or unreadable folder yields 0 instead of throwing.
    return ec ? 0 : static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

SimulatedProject& SimulatedHost::NewProject(const std::string& name) {
    // Each project gets its own numbered folder, so no two projects in one host share one: the
    // constructor's call uses projects/project1, and the next NewProject uses projects/project2.
    ++projectCount_;
    project_ = std::make_unique<SimulatedProject>(
        root_ / "projects" / ("project" + std::to_string(projectCount_)), name);
    ReportLibraryStart();
    return *project_;
}

void SimulatedHost::ReportLibraryStart() {
    for (const std::string& note : project_->Library().StartNotes())
        outputs_->AddReport(ReportEntry{note, true});
}

void SimulatedHost::SaveProject(const fs::path& file) {
    project_->SaveTo(file);
}

SimulatedProject& SimulatedHost::OpenProject(const fs::path& file) {
    // Built in the next numbered folder and read before anything is committed. If ReadFrom throws,
    // projectCount_ and project_ are unchanged and the open project stays.
    auto opened = std::make_unique<SimulatedProject>(
        root_ / "projects" / ("project" + std::to_string(projectCount_ + 1)), file.stem().string());
    opened->ReadFrom(file);
    ++projectCount_;
    project_ = std::move(opened);
    ReportLibraryStart();
    return *project_;
}

void SimulatedHost::SetAddOnIdentity(const HostAddOnIdentity& identity) {
    identity_ = identity;
}

bool SimulatedHost::UseAddOnResources(GSResModule module) {
    GS::UniString probe;
    GSHandle identifier = RSLoadResource(RSIdentifierType, module, AddOnIdentifierResource);
    // The module counts as having resources when it has the identifier resource or the first info
    // string. With neither, nothing changes and the answer is false.
    if (identifier == nullptr && !RSGetIndString_ParamAdapter(&probe, AddOnInfoStrings, 1, module))
        return false;
    // The identifier: a 32-bit length (8), then the developer id and the local id, little-endian.
    if (identifier != nullptr && BMGetHandleSize(identifier) >= 12) {
        // Assembling the value byte by byte reads the little-endian layout the same way on any
        // machine byte order.
        const auto* bytes = reinterpret_cast<const unsigned char*>(*identifier);
        const auto read32 = [&](int at) {
            return static_cast<UInt32>(bytes[at]) | static_cast<UInt32>(bytes[at + 1]) << 8 |
                   static_cast<UInt32>(bytes[at + 2]) << 16 | static_cast<UInt32>(bytes[at + 3]) << 24;
        };
        // Taken only when the length field is 8; any other value leaves the previous identity in
        // place.
        if (read32(0) == 8)
            identity_ = HostAddOnIdentity{read32(4), read32(8)};
    }
    BMKillHandle(&identifier);
    // The reader captures this module's handle, so menu texts come from its resources until
    // another call replaces the reader. A missing string gives nullopt.
    registry_.SetResourceTextReader([module](Int16 listId, Int16 item) -> std::optional<GS::UniString> {
        GS::UniString text;
        if (!RSGetIndString_ParamAdapter(&text, listId, item, module))
            return std::nullopt;
        return text;
    });
    return true;
}

void SimulatedHost::AddFault(std::string fault) {
    // Locked because faults come from add-on threads, through Enter, and from the window system's
    // callback.
    std::lock_guard lock(faultMutex_);
    faults_.push_back(std::move(fault));
}

std::vector<std::string> SimulatedHost::Faults() const {
    // Parameter-list faults come first, then the host's own, each in the order recorded.
    std::vector<std::string> result = paramLists_.Faults();
    std::lock_guard lock(faultMutex_);
    result.insert(result.end(), faults_.begin(), faults_.end());
    return result;
}

GSErrCode SimulatedHost::Enter(HostOperation operationId, std::string arguments,
                               const std::function<GSErrCode()>& body) {
    const char* operation = OperationName(operationId);
    const bool onMain = OnMainThread();
    // A main-thread operation called off the main thread is recorded as a fault but still runs, so
    // tests see both the fault and its effect.
    if (!onMain && !CalledFromAnyThread(operationId))
        AddFault(std::string(operation) + " called off the main thread");
    // Logged with NoError before the body runs. SetResult later fills in the real result by
    // number, even when calls made inside the body were logged in between.
    const std::size_t number = calls_.Begin(HostCall{operation, arguments, NoError, onMain});
    // The undo history lists which operations an undoable step called.
    if (onMain)
        project_->History().NoteOperation(operation);
    GSErrCode result = NoError;
    // A planned failure replaces the body: the operation has no effect and answers the planned
    // code.
    if (const auto failure = failures_.Check(operation, arguments)) {
        result = *failure;
    } else {
        // Nothing the host does may throw into the add-on.
        try {
            result = body();
        } catch (const std::exception& error) {
            AddFault(std::string(operation) + " failed inside the host: " + error.what());
            // A host exception reaches the add-on as IO::IOFailure, and its message is kept as a
            // fault.
            result = IO::IOFailure;
        }
    }
    calls_.SetResult(number, result);
    return result;
}

GSErrCode SimulatedHost::CallAddOn(const std::string& what, const std::function<GSErrCode()>& call) {
    // The module's code is on the stack for as long as the call runs: it may not be unloaded meanwhile.
    const bool tracked = OnMainThread();
    if (tracked)
        addOnCalls_.push_back(what);
    // Stays HostErr_Refused when the call throws, so an escaping exception reads as a refusal.
    GSErrCode result = HostErr_Refused;
    try {
        result = call();
    } catch (const std::exception& error) {
        AddFault("an exception left the add-on's " + what + ": " + error.what());
    } catch (...) {
        AddFault("an exception left the add-on's " + what);
    }
    // Popped whether or not the call threw, which keeps the stack balanced for nested calls.
    if (tracked)
        addOnCalls_.pop_back();
    return result;
}

std::string SimulatedHost::RunningAddOnCode() const {
    std::string running;
    // Names the outermost call. For example, addOnCalls_ {"menu handler for 32600", "selection
    // handler"} gives "the add-on's menu handler for 32600".
    if (!addOnCalls_.empty())
        running = "the add-on's " + addOnCalls_.front();
    // A modal loop runs inside the add-on's call that opened the dialog, whichever it was.
    const auto& modal = windows_->ModalStack();
    if (!modal.empty()) {
        // Only the innermost modal dialog is named. A dialog that can no longer be found gives an
        // empty title.
        const WindowState* dialog = windows_->Find(modal.back());
        const std::string title = dialog != nullptr ? dialog->title.ToUtf8() : std::string();
        running += (running.empty() ? "" : ", with ") + std::string("the modal loop of the dialog \"") +
                   title + "\"";
    }
    return running;
}

void SimulatedHost::SetUnloadListener(std::function<void(GSErrCode freeDataResult)> listener) {
    unloadListener_ = std::move(listener);
}

GSErrCode SimulatedHost::SelectMenu(Int16 menuResId, Int32 itemIndex) {
    const auto menu = registry_.Menu(menuResId);
    // A menu the add-on never registered, or one without a handler, is not called.
    if (!menu || menu->handler == nullptr)
        return HostErr_NotFound;
    const HostMenuParams params{menuResId, itemIndex};
    const GSErrCode result =
        CallAddOn("menu handler for " + std::to_string(menuResId), [&] { return menu->handler(&params); });
    // Runs after the handler returns, so a StopAddOn asked inside the handler is carried out here.
    FinishPendingUnload();
    return result;
}

GSErrCode SimulatedHost::ChangeSelection(const HostSelectionInfo& selection) {
    const HostSelectionHandler handler = registry_.SelectionHandler();
    if (handler == nullptr)
        return HostErr_NotFound;
    const GSErrCode result = CallAddOn("selection handler", [&] { return handler(&selection); });
    FinishPendingUnload();
    return result;
}

GSErrCode SimulatedHost::SendProjectEvent(UInt32 eventCode) {
    const HostProjectEventHandler handler = registry_.ProjectEventHandler();
    // Events outside the watched mask are not delivered. For example, with mask 0b0110, eventCode
    // 0b1000 returns HostErr_NotFound, while 0b1100 is sent whole.
    if (handler == nullptr || (eventCode & registry_.ProjectEventMask()) == 0)
        return HostErr_NotFound;
    const GSErrCode result = CallAddOn("project-event handler", [&] { return handler(eventCode); });
    FinishPendingUnload();
    return result;
}

GSErrCode SimulatedHost::PostCommand(const PostedCommand& command) {
    // A non-null list must be one that CommandParamLists still holds live; anything else is a
    // fault of the poster.
    if (command.list != nullptr && !paramLists_.IsLive(command.list)) {
        AddFault("HostCommandPostToMainLoop with a parameter list that is not live");
        return HostErr_NotFound;
    }
    // Once an identity is set, a command posted under another identity is refused without a fault.
    if (identity_ && command.identity != *identity_)
        return HostErr_Refused;
    // The host dispatches only commands that have a handler; a refused post leaves the list to the poster.
    if (registry_.CommandHandler(command.code, command.version) == nullptr)
        return HostErr_Refused;
    // Queued, not run: its handler runs on the next RunMainLoop or from the windows' pump
    // callback.
    loop_.Post(command);
    return NoError;
}

void SimulatedHost::RunCommand(const PostedCommand& command) {
    const std::string name = CommandText(command.code, command.version);
    // Looked up again at run time, because registrations can change between the post and the run.
    // A missing handler is a fault, but the completion still runs.
    if (const HostCommandHandler handler = registry_.CommandHandler(command.code, command.version))
        CallAddOn("handler of command " + name, [&] { return handler(command.list); });
    else
        AddFault("command " + name + " ran without a handler");
    // The completion returns nothing, so its call answers NoError; an exception from it is still
    // recorded by CallAddOn.
    if (command.completion != nullptr)
        CallAddOn("completion of command " + name, [&] {
            command.completion(command.list);
            return NoError;
        });
}

std::size_t SimulatedHost::RunMainLoop() {
    if (!OnMainThread())
        throw std::logic_error("the main loop runs on the main thread");
    const std::size_t ran = loop_.RunPending([this](const PostedCommand& command) { RunCommand(command); });
    // Placed between the two phases, so an unload noted during a command happens before the
    // windows are pumped.
    FinishPendingUnload();
    // The pages' calls are events of the main loop as well.
    const std::size_t calls = windows_->Pump(std::chrono::milliseconds(0));
    FinishPendingUnload();
    // Counts both the commands run and the page calls handled.
    return ran + calls;
}

void SimulatedHost::SetShellListener(std::function<void(const ShellOpen& open)> listener) {
    // Takes the mutex the shell handler holds while it calls, so a replacement waits for any call
    // in progress to end.
    const std::lock_guard lock(*shellMutex_);
    *shellListener_ = std::move(listener);
}

bool SimulatedHost::StartBrowser(const ChromiumLaunch& launch, std::string* error) {
    try {
        // If the DevToolsBrowser constructor throws, UseBrowser is never reached and the window
        // system keeps what it had.
        windows_->UseBrowser(std::make_unique<DevToolsBrowser>(launch));
        return true;
    } catch (const BrowserFailure& failure) {
        // Only BrowserFailure is caught. It becomes an alert line in the report window and, when
        // asked for, the error text.
        outputs_->AddReport(ReportEntry{std::string("The browser could not start: ") + failure.what(), true});
        if (error != nullptr)
            *error = failure.what();
    }
    return false;
}

std::optional<StartupResults> SimulatedHost::StartAddOn(const fs::path& path, std::string* error) {
    // One module at a time; a second start is refused and changes nothing.
    if (module_) {
        if (error != nullptr)
            *error = "an add-on is loaded already";
        return std::nullopt;
    }
    module_ = AddOnModule::Load(path, error);
    if (!module_)
        return std::nullopt;
    // A module registers its resources as it loads, under its own name.
    if (const GSResModule resources = RSFindModule(path.stem().c_str()); resources != InvalidResModule)
        UseAddOnResources(resources);
    // Reset before asking the module, so no entry exported by a previous module can be called.
    callbacks_ = HostStartupCallbacks{};
    StartupResults results;
    // HostErr_MissingEntry remains for each step that never ran, whether its entry is absent or an
    // earlier step stopped the sequence.
    results.checkEnvironment = HostErr_MissingEntry;
    results.registerInterface = HostErr_MissingEntry;
    results.initialize = HostErr_MissingEntry;
    // If either exchange of entry points fails, all three results stay HostErr_MissingEntry and
    // the module stays loaded.
    if (CallAddOn("SetImportedFuncAddrs", [&] { return module_->SetImportedFuncAddrs(table_); }) != NoError ||
        CallAddOn("GetExportedFuncAddrs", [&] { return module_->GetExportedFuncAddrs(&callbacks_); }) !=
            NoError)
        return results;
    // Each step runs only when the one before accepted: an add-on that declines to load goes no further.
    if (callbacks_.checkEnvironment != nullptr)
        results.checkEnvironment =
            CallAddOn("CheckEnvironment", [&] { return callbacks_.checkEnvironment(&results.environment); });
    // CheckEnvironment accepts with a positive answer, unlike the later steps, which must equal
    // NoError. An answer of 0 or a negative error stops here.
    if (results.checkEnvironment <= 0)
        return results;
    if (callbacks_.registerInterface != nullptr)
        results.registerInterface =
            CallAddOn("RegisterInterface", [&] { return callbacks_.registerInterface(); });
    if (results.registerInterface != NoError)
        return results;
    if (callbacks_.initialize != nullptr)
        results.initialize = CallAddOn("Initialize", [&] { return callbacks_.initialize(); });
    return results;
}

GSErrCode SimulatedHost::StopAddOn() {
    if (!module_)
        return HostErr_NotFound;
    // Unloading now would pull the code out from under the calls still running in it; the host unloads
    // once the last of them has returned.
    if (!RunningAddOnCode().empty()) {
        // Only noted here. FinishPendingUnload carries it out later and passes FreeData's result
        // to the unload listener.
        unloadPending_ = true;
        return HostErr_Busy;
    }
    return UnloadNow();
}

void SimulatedHost::FinishPendingUnload() {
    // Does nothing without a noted unload or a module, or while a call into the module or a modal
    // dialog is still active.
    if (!unloadPending_ || !module_ || !RunningAddOnCode().empty())
        return;
    const GSErrCode result = UnloadNow();
    if (unloadListener_)
        unloadListener_(result);
}

GSErrCode SimulatedHost::UnloadNow() {
    // Cleared first, so a FinishPendingUnload reached during FreeData, for example through the
    // window system's callback, finds nothing pending.
    unloadPending_ = false;
    GSErrCode result = NoError;
    if (callbacks_.freeData != nullptr)
        result = CallAddOn("FreeData", [&] { return callbacks_.freeData(); });
    // Queued commands point into the module; they cannot run once it is gone.
    loop_.DiscardPending();
    // The registry and callbacks are cleared before the module is released, so nothing left behind
    // points into its code.
    registry_.ForgetModule();
    callbacks_ = HostStartupCallbacks{};
    module_.reset();
    return result;
}

} // namespace hostsim
