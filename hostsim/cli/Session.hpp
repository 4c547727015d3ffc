#pragma once

#include "hostsim/SimulatedHost.hpp"

#include "RS/ResourceModule.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace hostsim::cli {

// A person or a script at the simulated host: commands, one per line, each echoed as "> command" and
// followed by what it did. Commands go on while a modal dialog runs its loop, so that a script can answer
// the dialog's page; a command that opens a dialog returns once the dialog has closed. Web addresses the
// add-on asks the shell to open are shown as pages of the host's browser (the system browser).
//
// The first command that fails ends the session: "session failed at line N: <command>: <why>".
class Session {
public:
    // The next line, or nothing at the end.
    using LineSource = std::function<std::optional<std::string>()>;

    Session(SimulatedHost& host, std::ostream& out, LineSource lines);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs every command; 0 when all succeeded, 1 after the first failure.
    int Run();

private:
    struct PageRef {
        std::optional<Int32> window;
        PageId page = 0;
        std::string url;
    };

    // Reads and carries out the next command; false at the end of the script or after a failure.
    bool ExecuteNext();
    void Execute(const std::vector<std::string>& words, const std::string& line);
    void OnModalTurn(Int32 windowId);
    void OpenRequestedPages();
    // Runs the host's main loop (posted commands, the pages' calls, requested pages) until the condition
    // holds or the time is up; answers the condition's last value.
    bool RunUntil(const std::function<bool()>& done, double seconds);
    // Prints what the report window and the shell got since the last command.
    void PrintNews();
    // Notes, for every wait under way, whether its condition holds now: a wait is satisfied by what the
    // host saw during it, also while a modal dialog's loop ran commands inside it.
    void NoteWaits();

    void ProjectCommand(const std::vector<std::string>& words);
    void AddOnCommand(const std::vector<std::string>& words);
    // Tells FreeData's result of an unload that happened, and fails when threads of the add-on still run.
    void ReportUnload(GSErrCode freeDataResult);
    void MenusCommand();
    void PageCommand(const std::vector<std::string>& words, const std::string& line);
    void ScreenshotCommand(const std::vector<std::string>& words);
    void WaitCommand(const std::vector<std::string>& words, const std::string& line);
    void PrintCommand(const std::vector<std::string>& words);

    // The newest shown window or system-browser page whose address holds the text.
    std::optional<PageRef> FindPage(const std::string& text);
    PageRef RequirePage(const std::string& text);
    std::string EvaluateOn(const PageRef& page, const std::string& expression);

    SimulatedHost& host_;
    std::ostream& out_;
    LineSource lines_;
    int lineNumber_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    std::size_t reportsShown_ = 0;
    std::size_t shellShown_ = 0;
    std::size_t faultsShown_ = 0;
    GSResModule module_ = InvalidResModule;
    std::set<std::string> threadsBeforeLoad_;
    // FreeData's result of an unload that waited for the add-on's code to return, until it is told.
    std::optional<GSErrCode> deferredUnload_;

    // The waits under way, outermost first, each with whether its condition has held since it began.
    struct ActiveWait {
        const std::function<bool()>* condition = nullptr;
        bool seen = false;
    };
    std::vector<ActiveWait*> activeWaits_;

    std::mutex requestMutex_;
    std::deque<std::string> requestedPages_;
};

// The ids of the process's threads now (as /proc/self/task lists them).
std::set<std::string> ProcessThreads();

// Splits a command line into words at blanks.
std::vector<std::string> SplitWords(const std::string& line);

// The text as a JavaScript string literal.
std::string ScriptString(const std::string& text);

} // namespace hostsim::cli
