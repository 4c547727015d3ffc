/*
 * Runs a script of text commands against a simulated host and prints what each one did.
 * ExecuteNext reads the next line, skipping blanks and '#' comments, echoes it after "> " and
 * dispatches on its first word; afterwards it prints any reports, shell opens and faults the host
 * has recorded since the last command. The first command that throws marks the session failed,
 * which ends the script and makes Run return 1. While a modal dialog is open, the host's modal
 * hook calls OnModalTurn, which runs the next script line from inside the dialog's loop, so
 * commands nest; waits register in activeWaits_ so that a condition met during such a nested
 * command is still noticed. The constructor installs the shell, modal and unload listeners on the
 * host, and the destructor removes them.
 */
#include "hostsim/cli/Session.hpp"

#include "hostsim/cli/ImportReport.hpp"

#include "HostInterface/APIGuid.hpp"
#include "HostInterface/AttributeRecords.hpp"
#include "HostInterface/FourCharCode.hpp"
#include "HostInterface/MenuRecords.hpp"

#include "GSRoot/Guid.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "InputOutput/FileSystem.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace hostsim::cli {

namespace {

// The time limit a wait command gets when its last word is not a number of seconds.
constexpr double DefaultWaitSeconds = 30.0;
// How long an unloaded add-on's threads may take to disappear from the process's list.
constexpr double ThreadEndSeconds = 5.0;

// A command that could not be carried out, with the reason.
class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The words from index `from` on, separated by single blanks; empty when `from` is at or past the
// end. For example {"project", "new", "My", "House"} from 2 gives "My House".
std::string Joined(const std::vector<std::string>& words, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i)
        text += (i == from ? "" : " ") + words[i];
    return text;
}

// What follows the first `count` words of the line, as written (blanks inside kept).
std::string RestOfLine(const std::string& line, std::size_t count) {
    // Each round skips the blanks before a word and then the word itself. For "page click main  a
    // b" with count 3, at ends on the blank after "main", and the final skip gives "a b". With
    // count words or fewer on the line, a search returns npos and the result is empty.
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos)
            return {};
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

// Throws a usage failure when the line has fewer than `least` words, the verb included.
void NeedWords(const std::vector<std::string>& words, std::size_t least, const char* usage) {
    if (words.size() < least)
        throw CommandFailure(std::string("usage: ") + usage);
}

// The whole text must be a number in the given base, and for base 16 a leading "0x" or "0X" is
// dropped first. For example "0x1F" in base 16 gives 31, while "12a" in base 10 fails because
// from_chars stops at 'a'. A value too large for long also fails. The message quotes the text as
// written.
long Integer(const std::string& text, int base, const char* what) {
    long value = 0;
    std::string digits = text;
    if (base == 16 && (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0))
        digits = digits.substr(2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // An empty text, or one that was only the hexadecimal prefix, is refused here too.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw CommandFailure(std::string(what) + " \"" + text + "\" is no number");
    return value;
}

// A non-negative number with nothing after it: "3" gives 3.0 and "1.5" gives 1.5, while "-1" and
// "5s" give nothing. It returns nothing rather than throwing, so WaitCommand can test whether a
// last word is a time limit.
std::optional<double> Seconds(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0.0)
        return std::nullopt;
    return value;
}

// The error code's numeric value as decimal text.
std::string ErrorText(GSErrCode code) {
    return std::to_string(code);
}

// The part of a menu text before its first '^' (what follows are the host's flags).
std::string MenuTitle(const std::string& text) {
    // Without a '^', find returns npos and the whole text is the title.
    return text.substr(0, text.find('^'));
}

// A JSON result counts as false when it is empty (no value), false, null, 0 or an empty string;
// anything else, such as "[]" or "0.0", counts as true.
bool Truthy(const std::string& json) {
    return !json.empty() && json != "false" && json != "null" && json != "0" && json != "\"\"";
}

// Throws a CommandFailure for text that GS::Guid cannot parse.
GS::Guid ParseGuid(const std::string& text) {
    GS::Guid guid;
    if (!GS::Guid::TryParse(GS::UniString(text.c_str()), guid))
        throw CommandFailure("\"" + text + "\" is no GUID");
    return guid;
}

} // namespace

// The ids of the process's threads, as named under /proc/self/task. An error stops the listing and
// keeps what was read so far, so without that folder the set is empty.
std::set<std::string> ProcessThreads() {
    std::error_code ec;
    std::set<std::string> threads;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
        threads.insert(it->path().filename().string());
    return threads;
}

// The thread's name from the first line of its comm file; empty when the thread has already ended.
std::string ThreadName(const std::string& thread) {
    std::ifstream in("/proc/self/task/" + thread + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Splits on whitespace, so the result holds no empty words.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::string ScriptString(const std::string& text) {
    std::string literal = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            literal += "\\\"";
            break;
        case '\\':
            literal += "\\\\";
            break;
        case '\n':
            literal += "\\n";
            break;
        case '\r':
            literal += "\\r";
            break;
        case '\t':
            literal += "\\t";
            break;
        default:
            // Comparing as unsigned char keeps bytes from 0x80 up, which are negative where char
            // is signed, from being taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                literal += escaped;
            } else {
                literal += c;
            }
        }
    }
    return literal + "\"";
}

// The listeners capture this, which is why the destructor must remove them. The shell listener
// only queues web addresses under requestMutex_, and OpenRequestedPages later opens them from the
// session's own loop.
Session::Session(SimulatedHost& host, std::ostream& out, LineSource lines)
    : host_(host), out_(out), lines_(std::move(lines)) {
    host_.SetShellListener([this](const ShellOpen& open) {
        // Only web addresses go to the browser; other requests stay recorded only.
        if (open.target.rfind("https://", 0) != 0 && open.target.rfind("http://", 0) != 0)
            return;
        const std::lock_guard lock(requestMutex_);
        requestedPages_.push_back(open.target);
    });
    host_.Windows().SetModalHook([this](Int32 windowId) { OnModalTurn(windowId); });
    // Only records the result; ExecuteNext reports it once the command that was running has
    // returned.
    host_.SetUnloadListener([this](GSErrCode freeDataResult) { deferredUnload_ = freeDataResult; });
}

// Removes every listener, so that no host callback reaches a session that no longer exists.
Session::~Session() {
    host_.SetUnloadListener(nullptr);
    host_.Windows().SetModalHook(nullptr);
    host_.SetShellListener(nullptr);
}

// Exit code 1 when a command failed, 0 when the script ran to its end.
int Session::Run() {
    while (ExecuteNext()) {
    }
    return failed_ ? 1 : 0;
}

// Runs one command line and returns whether the session can go on. Run calls it, and OnModalTurn
// calls it again from inside a dialog, so lineNumber_, ended_ and failed_ are shared between
// nested calls.
bool Session::ExecuteNext() {
    if (ended_ || failed_)
        return false;
    std::string line;
    for (;;) {
        const auto next = lines_();
        if (!next) {
            ended_ = true;
            return false;
        }
        ++lineNumber_;
        line = *next;
        // Drops the carriage return of a CRLF line ending.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // Trims the trailing blanks; find_last_not_of cannot return npos here, because a non-blank
        // character was found.
        line = line.substr(first, line.find_last_not_of(" \t") + 1 - first);
        break;
    }
    // Copied because nested commands run during Execute advance lineNumber_, and a failure message
    // must name this line.
    const int number = lineNumber_;
    out_ << "> " << line << std::endl;
    try {
        Execute(SplitWords(line), line);
        // An unload that waited for the add-on's code happened while the command ran.
        if (deferredUnload_) {
            const GSErrCode result = *deferredUnload_;
            deferredUnload_.reset();
            out_ << "the add-on's code has returned: unloaded\n";
            ReportUnload(result);
        }
        // Opens any pages requested during the command before printing what the host recorded.
        OpenRequestedPages();
        PrintNews();
    } catch (const std::exception& error) {
        // Printed first, so that output produced before the failure appears before the failure
        // message.
        PrintNews();
        // Only the first failure is printed. A failure in a nested command has already set
        // failed_, so the outer command's resulting exception stays silent.
        if (!failed_) {
            failed_ = true;
            out_ << "session failed at line " << number << ": " << line << ": " << error.what() << std::endl;
        }
    }
    return !failed_;
}

// Called by the window system while a modal dialog waits for input. Each call runs one more script
// line inside the dialog, so the lines after the command that opened the dialog drive it. Once the
// script has ended or failed, the dialog is closed instead.
void Session::OnModalTurn(Int32 windowId) {
    OpenRequestedPages();
    // What a wait outside this dialog waits for may come and go while the dialog's commands run.
    NoteWaits();
    if (!failed_ && !ended_) {
        ExecuteNext();
        return;
    }
    // Nothing more will answer the dialog: close it, so that the command that opened it returns.
    const WindowState* window = host_.Windows().Find(windowId);
    if (!failed_ && window != nullptr)
        out_ << "the script ended with the dialog \"" << window->title.ToUtf8() << "\" open: closing it"
             << std::endl;
    // Closing also happens after a failure, so that the command that opened the dialog returns and
    // the session can unwind.
    host_.Windows().RequestClose(windowId);
}

// Takes queued addresses one at a time. The lock is not held while a page opens, so a request made
// meanwhile can still be queued, and the loop picks it up in turn.
void Session::OpenRequestedPages() {
    for (;;) {
        std::string url;
        {
            const std::lock_guard lock(requestMutex_);
            if (requestedPages_.empty())
                return;
            url = std::move(requestedPages_.front());
            requestedPages_.pop_front();
        }
        if (host_.Windows().OpenSystemPage(url))
            out_ << "system browser: opened " << url << std::endl;
        else
            out_ << "system browser: no browser to open " << url << std::endl;
    }
}

// Pumps the host's windows until done holds or the time runs out, with the seconds truncated to
// whole milliseconds (1.5 becomes 1500 ms). Each turn also opens requested pages and notes waits.
// It returns true only when the condition was met and no command has failed.
bool Session::RunUntil(const std::function<bool()>& done, double seconds) {
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
    return host_.Windows().PumpUntil(
               [&] {
                   OpenRequestedPages();
                   NoteWaits();
                   // A command that failed inside a dialog meanwhile ends the wait as well.
                   return failed_ || done();
               },
               limit) &&
           !failed_;
}

// Marks every active wait whose condition now holds. A wait that began before a dialog opened then
// succeeds even if its condition became true and false again while the dialog's commands ran.
void Session::NoteWaits() {
    // A copy: a condition may run a nested loop in which waits begin and end.
    const std::vector<ActiveWait*> waits = activeWaits_;
    for (ActiveWait* wait : waits) {
        // The find skips waits that ended while an earlier condition in this pass was being
        // checked, since their ActiveWait lived in a stack frame that is gone.
        if (!wait->seen && std::find(activeWaits_.begin(), activeWaits_.end(), wait) != activeWaits_.end() &&
            (*wait->condition)())
            wait->seen = true;
    }
}

// The *Shown_ counters hold how many entries of each list have already been printed; only the
// entries past them are printed, and the counters then move to the end of each list.
void Session::PrintNews() {
    const auto reports = host_.Outputs().Reports();
    for (; reportsShown_ < reports.size(); ++reportsShown_)
        out_ << "report: " << reports[reportsShown_].text << "\n";
    const auto opens = host_.Outputs().ShellOpens();
    for (; shellShown_ < opens.size(); ++shellShown_)
        out_ << "shell: " << opens[shellShown_].verb << " " << opens[shellShown_].target << "\n";
    const auto faults = host_.Faults();
    for (; faultsShown_ < faults.size(); ++faultsShown_)
        out_ << "fault: " << faults[faultsShown_] << "\n";
    out_.flush();
}

// words is never empty here, because ExecuteNext skips blank lines. Each command prints one result
// line or throws a CommandFailure.
void Session::Execute(const std::vector<std::string>& words, const std::string& line) {
    const std::string& verb = words.at(0);
    if (verb == "project") {
        ProjectCommand(words);
    } else if (verb == "addon") {
        AddOnCommand(words);
    } else if (verb == "menus") {
        MenusCommand();
    } else if (verb == "menu") {
        NeedWords(words, 2, "menu ID [ITEM]");
        // The menu id is decimal; the item defaults to 1 when not given.
        const auto id = static_cast<Int16>(Integer(words[1], 10, "the menu"));
        const auto item = words.size() > 2 ? static_cast<Int32>(Integer(words[2], 10, "the item")) : 1;
        if (!host_.Registry().Menu(id))
            throw CommandFailure("no menu " + words[1] + " is registered");
        const GSErrCode result = host_.SelectMenu(id, item);
        out_ << "menu " << id << ": " << ErrorText(result) << "\n";
    } else if (verb == "select") {
        NeedWords(words, 2, "select GUID|none");
        // "none" sends the selection as default-constructed; a GUID sends kind 1 with one element.
        HostSelectionInfo selection;
        if (words[1] != "none") {
            const GS::Guid guid = ParseGuid(words[1]);
            selection.kind = 1;
            selection.elementCount = 1;
            selection.guid = GSGuid2APIGuid(guid);
        }
        out_ << "selection: " << ErrorText(host_.ChangeSelection(selection)) << "\n";
    } else if (verb == "event") {
        NeedWords(words, 2, "event CODE");
        // The code is read as hexadecimal, so "0x10" and "10" both give 16.
        const auto code = static_cast<UInt32>(Integer(words[1], 16, "the event code"));
        out_ << "project event " << words[1] << ": " << ErrorText(host_.SendProjectEvent(code)) << "\n";
    } else if (verb == "surface") {
        NeedWords(words, 3, "surface NAME TEXTUREID");
        Int32 index = 0;
        // The host returns the new surface's index through the pointer, and that index is printed.
        const GSErrCode result =
            host_.Project().AddSurfaceWithImportedTexture(words[1], ParseGuid(words[2]), &index);
        if (result != NoError)
            throw CommandFailure("the surface was refused (" + ErrorText(result) + ")");
        out_ << "surface " << index << ": " << words[1] << "\n";
    } else if (verb == "page") {
        PageCommand(words, line);
    } else if (verb == "close") {
        NeedWords(words, 2, "close PAGE");
        // Only pages in host windows can be closed; a system browser page has no window.
        const PageRef page = RequirePage(words[1]);
        if (!page.window)
            throw CommandFailure("the system browser's pages stay open");
        host_.Windows().RequestClose(*page.window);
        out_ << "asked to close " << page.url << "\n";
    } else if (verb == "screenshot") {
        ScreenshotCommand(words);
    } else if (verb == "wait") {
        WaitCommand(words, line);
    } else if (verb == "print") {
        PrintCommand(words);
    } else if (verb == "echo") {
        // A heading for whoever reads the session's output.
        for (std::size_t i = 1; i < words.size(); ++i)
            out_ << (i > 1 ? " " : "") << words[i];
        out_ << "\n";
    } else if (verb == "sleep") {
        NeedWords(words, 2, "sleep SECONDS");
        const auto seconds = Seconds(words[1]);
        if (!seconds)
            throw CommandFailure("\"" + words[1] + "\" is no number of seconds");
        // The condition never holds, so the windows keep being pumped for the full time unless a
        // nested command fails. The result is ignored.
        RunUntil([] { return false; }, *seconds);
    } else {
        throw CommandFailure("unknown command \"" + verb + "\"");
    }
}

// Saved projects live as NAME.project in a "saved" folder next to the user settings folder. The
// name is every word after the subcommand joined by blanks, so "project new My House" gives "My
// House". After each step the matching project event is sent and the add-on's answer printed.
void Session::ProjectCommand(const std::vector<std::string>& words) {
    NeedWords(words, 2, "project new NAME | project open NAME | project save");
    const std::string& what = words[1];
    const fs::path saved =
        fs::path(host_.SpecialLocationRoot(IO::FileSystem::UserSettings)).parent_path() / "saved";
    if (what == "new") {
        NeedWords(words, 3, "project new NAME");
        host_.NewProject(Joined(words, 2));
        // As the host's own template does, a new project starts with its ground floor.
        host_.Project().Storeys().Put(StoreyDefinition{0, 1, 0.0, "Ground floor"});
        out_ << "project \"" << host_.Project().Name()
             << "\": event 0x1: " << ErrorText(host_.SendProjectEvent(HostProjectEvent_New)) << "\n";
    } else if (what == "open") {
        NeedWords(words, 3, "project open NAME");
        const fs::path file = saved / (Joined(words, 2) + ".project");
        if (!fs::exists(file))
            throw CommandFailure("no saved project " + Joined(words, 2));
        try {
            // The host's runtime_error becomes a CommandFailure, so it ends the session with its
            // message.
            host_.OpenProject(file);
        } catch (const std::runtime_error& error) {
            throw CommandFailure(error.what());
        }
        out_ << "project \"" << host_.Project().Name()
             << "\": event 0x4: " << ErrorText(host_.SendProjectEvent(HostProjectEvent_Open)) << "\n";
    } else if (what == "save") {
        // The file is named after the current project, so a later save under the same name writes
        // the same file.
        fs::create_directories(saved);
        const fs::path file = saved / (host_.Project().Name() + ".project");
        host_.SaveProject(file);
        out_ << "project \"" << host_.Project().Name()
             << "\" saved: event 0x10: " << ErrorText(host_.SendProjectEvent(HostProjectEvent_Save)) << "\n";
    } else {
        throw CommandFailure("project takes new, open or save, not \"" + what + "\"");
    }
}

void Session::AddOnCommand(const std::vector<std::string>& words) {
    NeedWords(words, 2, "addon load PATH | addon unload");
    if (words[1] == "load") {
        NeedWords(words, 3, "addon load PATH");
        // The path is the words after "addon load" joined by single blanks, so it may contain
        // blanks.
        const fs::path path = RestOfLine(Joined(words, 0), 2);
        // Taken before the load, so ReportUnload can tell which threads the add-on started.
        threadsBeforeLoad_ = ProcessThreads();
        std::string error;
        const auto results = host_.StartAddOn(path, &error);
        if (!results)
            throw CommandFailure("cannot load " + path.string() + ": " + error);
        // Looked up by the file's stem ("tools/Export.so" gives "Export"). MenusCommand uses it to
        // read icon resources.
        module_ = RSFindModule(path.stem().c_str());
        out_ << "CheckEnvironment: " << results->checkEnvironment << "\n"
             << "RegisterInterface: " << results->registerInterface << "\n"
             << "Initialize: " << results->initialize << "\n";
        // All three results are printed before this check, so the output shows which step refused.
        if (results->checkEnvironment <= 0 || results->registerInterface != NoError ||
            results->initialize != NoError)
            throw CommandFailure("the add-on did not start");
    } else if (words[1] == "unload") {
        // Not found fails the command. Busy means the host unloads later, and the unload listener
        // then hands the result to ExecuteNext.
        const GSErrCode result = host_.StopAddOn();
        if (result == HostErr_NotFound)
            throw CommandFailure("no add-on is loaded");
        if (result == HostErr_Busy) {
            // Not a failure of the script: the host refuses as a real one does, and unloads later.
            out_ << "unload refused, still running: " << host_.RunningAddOnCode()
                 << "; it unloads once that has returned\n";
            return;
        }
        ReportUnload(result);
    } else {
        throw CommandFailure("addon takes load or unload, not \"" + words[1] + "\"");
    }
}

// Checks the threads every 20 ms for up to five seconds. Any thread missing from the snapshot
// taken before the load that is still there afterwards fails the command, named by id and comm
// name, for example 1234 "worker".
void Session::ReportUnload(GSErrCode freeDataResult) {
    module_ = InvalidResModule;
    out_ << "FreeData: " << ErrorText(freeDataResult) << "\n";
    // The threads that were not there before the load, once they have had a moment to end.
    std::vector<std::string> extra;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ThreadEndSeconds);
    for (;;) {
        extra.clear();
        for (const std::string& thread : ProcessThreads())
            if (!threadsBeforeLoad_.contains(thread))
                extra.push_back(thread);
        // The list kept is the one from the last check, whether the loop ended because no thread
        // was left or because the time ran out.
        if (extra.empty() || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out_ << "threads left: " << extra.size() << "\n";
    if (!extra.empty()) {
        std::string names;
        for (const std::string& thread : extra)
            names += (names.empty() ? "" : ", ") + thread + " \"" + ThreadName(thread) + "\"";
        throw CommandFailure(std::to_string(extra.size()) + " thread(s) of the add-on still run: " + names);
    }
}

// Prints each registered menu's id, its title before the '^', its icon and whether it is checked.
// The icon number follows the last '^' of indexed string 2 of the module's resource with the
// menu's id, so "Export^12" gives icon 12. A text with anything else after the '^' gives no icon.
void Session::MenusCommand() {
    for (const SimulatedMenu& menu : host_.Registry().Menus()) {
        out_ << "menu " << menu.menuResId << " \"" << MenuTitle(menu.itemText.ToUtf8()) << "\"";
        GS::UniString resource;
        std::optional<long> icon;
        if (module_ != InvalidResModule &&
            RSGetIndString_ParamAdapter(&resource, menu.menuResId, 2, module_)) {
            const std::string text = resource.ToUtf8();
            const auto caret = text.rfind('^');
            if (caret != std::string::npos) {
                long number = 0;
                const char* begin = text.data() + caret + 1;
                const char* end = text.data() + text.size();
                const auto [stop, error] = std::from_chars(begin, end, number);
                if (error == std::errc() && stop == end)
                    icon = number;
            }
        }
        if (icon) {
            // The handle is freed whether or not the icon is drawn.
            GSHandle handle = RSLoadResourceItem(RSIconType, module_, static_cast<Int32>(*icon), 16);
            // The host draws icons from the module's image cache only.
            const bool drawn = handle != nullptr && RSHasModuleImageCache(module_);
            out_ << " icon " << *icon << (drawn ? " (present)" : " (missing)");
            BMKillHandle(&handle);
        } else {
            out_ << " no icon";
        }
        out_ << ((menu.itemFlags & HostMenuItemFlag_Checked) != 0 ? " checked" : " unchecked") << "\n";
    }
}

// The first page whose address contains text. Visible host windows are searched from the last
// window id back, then system browser pages from the last one back, so a host window's page wins
// over a browser page. Browser items without a page are skipped.
std::optional<Session::PageRef> Session::FindPage(const std::string& text) {
    WindowSystem& windows = host_.Windows();
    auto ids = windows.WindowIds();
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        const WindowState* window = windows.Find(*id);
        if (window == nullptr || !window->visible)
            continue;
        for (const auto& [itemId, browser] : window->browsers) {
            if (browser.page && browser.url.find(text) != std::string::npos)
                return PageRef{*id, *browser.page, browser.url};
        }
    }
    const auto& pages = windows.SystemPages();
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        if (page->second.find(text) != std::string::npos)
            return PageRef{std::nullopt, page->first, page->second};
    }
    return std::nullopt;
}

Session::PageRef Session::RequirePage(const std::string& text) {
    const auto page = FindPage(text);
    if (!page)
        throw CommandFailure("no open page has \"" + text + "\" in its address");
    return *page;
}

// Runs the expression on the page and returns its result as text; fails when no value comes back.
std::string Session::EvaluateOn(const PageRef& page, const std::string& expression) {
    const auto value = host_.Windows().EvaluatePage(page.page, expression);
    if (!value)
        throw CommandFailure("the page " + page.url + " could not run the script");
    return *value;
}

// The page is found by part of its address. For click, the selector is the rest of the line and
// may contain blanks. For fill, the selector is one word and the text is the rest of the line; the
// value is set and then bubbling input and change events are dispatched. For eval, the
// expression's result is printed.
void Session::PageCommand(const std::vector<std::string>& words, const std::string& line) {
    NeedWords(words, 4, "page click|fill|eval PAGE ...");
    const std::string& action = words[1];
    const PageRef page = RequirePage(words[2]);
    if (action == "click") {
        const std::string selector = RestOfLine(line, 3);
        const std::string result =
            EvaluateOn(page, "(() => { const e = document.querySelector(" + ScriptString(selector) +
                                 "); if (!e) return false; e.click(); return true; })()");
        // The script returns false when no element matches, so only the exact text "true" counts
        // as a click.
        if (result != "true")
            throw CommandFailure("nothing on " + page.url + " matches " + selector);
        out_ << "clicked " << selector << "\n";
    } else if (action == "fill") {
        NeedWords(words, 5, "page fill PAGE CSS-SELECTOR TEXT");
        const std::string text = RestOfLine(line, 4);
        const std::string result =
            EvaluateOn(page, "(() => { const e = document.querySelector(" + ScriptString(words[3]) +
                                 "); if (!e) return false; e.focus(); e.value = " + ScriptString(text) +
                                 "; e.dispatchEvent(new Event('input', {bubbles: true}));"
                                 " e.dispatchEvent(new Event('change', {bubbles: true})); return true; })()");
        if (result != "true")
            throw CommandFailure("nothing on " + page.url + " matches " + words[3]);
        out_ << "filled " << words[3] << "\n";
    } else if (action == "eval") {
        out_ << EvaluateOn(page, RestOfLine(line, 3)) << "\n";
    } else {
        throw CommandFailure("page takes click, fill or eval, not \"" + action + "\"");
    }
}

// Writes the picture's bytes to the file, replacing any earlier content. The stream is checked
// after closing, so a failed open, write or close is reported.
void Session::ScreenshotCommand(const std::vector<std::string>& words) {
    NeedWords(words, 3, "screenshot PAGE FILE.png");
    const PageRef page = RequirePage(words[1]);
    const auto picture = host_.Windows().ScreenshotPage(page.page);
    if (!picture)
        throw CommandFailure("no picture of " + page.url);
    const fs::path file = words[2];
    std::ofstream png(file, std::ios::binary | std::ios::trunc);
    png.write(reinterpret_cast<const char*>(picture->data()), static_cast<std::streamsize>(picture->size()));
    png.close();
    if (!png)
        throw CommandFailure("cannot write " + file.string());
    out_ << "saved " << file.string() << " (" << picture->size() << " bytes)\n";
}

// Builds a condition for the kind of wait, registers it as an active wait and pumps until it has
// been seen or the time runs out. The last word is a time limit only when there are more than
// three words: "wait report Saved 10" waits 10 s for "Saved", while "wait report 10" waits 30 s
// for "10".
void Session::WaitCommand(const std::vector<std::string>& words, const std::string& line) {
    static constexpr const char* usage =
        "wait page|closed|report|shell|part|material TEXT [SECONDS] | wait js PAGE EXPRESSION [SECONDS]";
    NeedWords(words, 3, usage);
    const std::string& what = words[1];
    // A last word that is a number is the time limit.
    double seconds = DefaultWaitSeconds;
    std::string body = line;
    if (const auto limit = words.size() > 3 ? Seconds(words.back()) : std::nullopt) {
        seconds = *limit;
        // The body ends before the last occurrence of the last word, which is that final word
        // itself.
        body = line.substr(0, line.rfind(words.back()));
    }
    // Everything after "wait KIND"; for js this is "PAGE EXPRESSION", split at the next steps.
    std::string text = RestOfLine(body, 2);
    text = text.substr(0, text.find_last_not_of(" \t") + 1);
    std::function<bool()> done;
    if (what == "page") {
        done = [&] {
            // The window's address is the one the host asked for: the document itself must be there
            // and loaded, not the one before it (or a blank one) that the page still shows.
            const auto page = FindPage(text);
            if (!page)
                return false;
            const std::string loaded = "\"complete ";
            // Yields "complete " followed by the address only once the document has loaded, and
            // the requested text must appear in that address.
            const auto state = host_.Windows().EvaluatePage(page->page, "document.readyState + ' ' + location.href");
            return state && state->starts_with(loaded) && state->find(text, loaded.size()) != std::string::npos;
        };
    } else if (what == "closed") {
        done = [&] {
            // Also true when the match is in the system browser, whose pages cannot be closed.
            const auto page = FindPage(text);
            return !page || !page->window;
        };
    } else if (what == "js") {
        NeedWords(words, 4, usage);
        const std::string expression = RestOfLine(text, 1);
        const std::string address = words[2];
        // The expression and address are copied into the condition. The other conditions refer to
        // text, which lives as long as this call, and the condition runs only while this call
        // waits.
        done = [&, expression, address] {
            const auto page = FindPage(address);
            // The "!!( )" turns the result into a boolean; a failed evaluation gives "", which
            // counts as false.
            return page &&
                   Truthy(host_.Windows().EvaluatePage(page->page, "!!(" + expression + ")").value_or(""));
        };
    } else if (what == "report") {
        done = [&] {
            const auto reports = host_.Outputs().Reports();
            return std::any_of(reports.begin(), reports.end(), [&](const ReportEntry& entry) {
                return entry.text.find(text) != std::string::npos;
            });
        };
    } else if (what == "shell") {
        done = [&] {
            const auto opens = host_.Outputs().ShellOpens();
            return std::any_of(opens.begin(), opens.end(), [&](const ShellOpen& open) {
                return open.target.find(text) != std::string::npos;
            });
        };
    } else if (what == "part") {
        done = [&] {
            const auto& parts = host_.Project().Parts().Saved();
            return std::any_of(parts.begin(), parts.end(), [&](const StoredPart& part) {
                return part.documentName.ToUtf8().find(text) != std::string::npos;
            });
        };
    } else if (what == "material") {
        done = [&] {
            const auto materials = host_.Project().Attributes().OfType(HostAttributeType_BuildingMaterial);
            return std::any_of(materials.begin(), materials.end(), [&](const StoredAttribute* material) {
                return material->name.find(text) != std::string::npos;
            });
        };
    } else {
        throw CommandFailure("cannot wait for \"" + what + "\"");
    }
    // Registered so that NoteWaits, called in nested loops such as those of dialogs, can mark it
    // seen. Unregister pops it on every exit, exceptions included; waits nest with the call stack,
    // so the last entry is this one.
    ActiveWait active{&done, false};
    activeWaits_.push_back(&active);
    struct Unregister {
        std::vector<ActiveWait*>& waits;
        ~Unregister() { waits.pop_back(); }
    } unregister{activeWaits_};
    // NoteWaits sets seen, so the wait succeeds even if its condition held only for a moment
    // during a nested command.
    if (!RunUntil([&] { return active.seen; }, seconds)) {
        if (failed_)
            throw CommandFailure("a command run meanwhile failed");
        char limit[32];
        // %g prints 30 as "30" and 2.5 as "2.5".
        std::snprintf(limit, sizeof limit, "%g", seconds);
        throw CommandFailure(std::string("not so within ") + limit + " s");
    }
    out_ << "done\n";
}

// Prints the host's full lists, unlike PrintNews, which prints only new entries. Report entries
// are marked as alerts where flagged, and library prints the root folder's name followed by its
// tree.
void Session::PrintCommand(const std::vector<std::string>& words) {
    NeedWords(words, 2, "print report|debug|shell|library|materials|parts|part NAME SECTION");
    const std::string& what = words[1];
    SimulatedProject& project = host_.Project();
    if (what == "report") {
        for (const ReportEntry& entry : host_.Outputs().Reports())
            out_ << (entry.alert ? "alert: " : "report: ") << entry.text << "\n";
    } else if (what == "debug") {
        out_ << host_.Outputs().DebugText();
        // Adds a line break when the debug text does not end with one.
        if (const std::string text = host_.Outputs().DebugText(); !text.empty() && text.back() != '\n')
            out_ << "\n";
    } else if (what == "shell") {
        for (const ShellOpen& open : host_.Outputs().ShellOpens())
            out_ << open.verb << " " << open.target << "\n";
    } else if (what == "library") {
        out_ << project.Library().Root().filename().string() << "/\n"
             << LibraryTreeText(project.Library().Root());
    } else if (what == "materials") {
        for (const StoredAttribute* material :
             project.Attributes().OfType(HostAttributeType_BuildingMaterial))
            out_ << MaterialText(*material, project);
    } else if (what == "parts") {
        for (const StoredPart& part : project.Parts().Saved())
            out_ << PartText(part, project.Library());
    } else if (what == "part") {
        NeedWords(words, 4, "print part NAME SECTION");
        const auto& parts = project.Parts().Saved();
        // The first saved part whose name contains the given text.
        const auto part = std::find_if(parts.begin(), parts.end(), [&](const StoredPart& stored) {
            return stored.documentName.ToUtf8().find(words[2]) != std::string::npos;
        });
        if (part == parts.end())
            throw CommandFailure("no library part has \"" + words[2] + "\" in its name");
        if (words[3].size() != 4)
            throw CommandFailure("a section type has four letters, not \"" + words[3] + "\"");
        // The four letters are packed with the first in the high byte, so "abcd" gives 0x61626364.
        const GSType type = static_cast<GSType>(static_cast<unsigned char>(words[3][0])) << 24 |
                            static_cast<GSType>(static_cast<unsigned char>(words[3][1])) << 16 |
                            static_cast<GSType>(static_cast<unsigned char>(words[3][2])) << 8 |
                            static_cast<GSType>(static_cast<unsigned char>(words[3][3]));
        const StoredSection* section = part->FindSection(type);
        if (section == nullptr)
            throw CommandFailure("the part has no section " + words[3]);
        out_ << section->data;
        // Adds a line break when the section's data does not end with one.
        if (!section->data.empty() && section->data.back() != '\n')
            out_ << "\n";
    } else {
        throw CommandFailure("cannot print \"" + what + "\"");
    }
}

} // namespace hostsim::cli
