#include "hostsim/browser/ChromiumProcess.hpp"

#include "hostsim/browser/BrowserEngine.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace hostsim {

namespace fs = std::filesystem;

namespace {

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty())
            joined += separator;
        joined += part;
    }
    return joined;
}

// The keeper: the first line it reads is the browser's process group, the second the host's word that it
// ended the browser itself. A connection that closes before that word means that the host is gone: then the
// keeper asks the group to end, forces it after a second, and removes the profile folder ($1) and Chromium's
// temporary folder ($2). It signals the group only while it is still the browser's: while its leader is the
// browser (whose command line names the profile folder), or, with the leader gone, while members remain,
// since a group's number is not given out again while it has any. A number whose group has ended and that
// now belongs to another program is left alone.
constexpr const char* KeeperScript = R"(read -r group || group=
if [ -n "$group" ] && read -r word; then exit 0; fi
profile=$1
browser_group() {
    leader=$(tr '\000' '\n' 2>/dev/null < "/proc/$group/cmdline")
    [ -z "$leader" ] && return 0
    case "$leader
" in
    *"
--user-data-dir=$profile
"*) return 0 ;;
    esac
    return 1
}
case "$group" in
'' | *[!0-9]*) ;;
*)
    if browser_group; then
        kill -TERM "-$group" 2>/dev/null
        i=0
        while kill -0 "-$group" 2>/dev/null && [ "$i" -lt 20 ]; do sleep 0.05; i=$((i + 1)); done
        if browser_group; then kill -KILL "-$group" 2>/dev/null; fi
    fi
    ;;
esac
rm -rf -- "$1" "$2"
)";

// How long the host waits for the browser to end once asked, and for a forced end to be reaped.
constexpr std::chrono::seconds BrowserEndLimit(5);
constexpr std::chrono::seconds ReapLimit(5);
// How long the keeper may take to go once told that the browser was ended.
constexpr std::chrono::seconds KeeperEndLimit(2);

// Waits at most `limit` for the child to end and reaps it; false when it still runs.
bool ReapWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t result = waitpid(pid, nullptr, WNOHANG);
        if (result == pid || (result < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Whether the child has ended, leaving it unreaped.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

fs::path MakeFolder(const std::string& parent, const char* what) {
    std::string pattern = parent + "/hostsim-browser-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw BrowserFailure(std::string("cannot make a ") + what + " for the browser");
    return pattern;
}

fs::path MakeProfileFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return MakeFolder(tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string("/tmp"),
                      "profile folder");
}

// Chromium puts its singleton's socket at "<temporary folder>/org.chromium.Chromium.XXXXXX/SingletonSocket",
// and a socket's path has at most 107 bytes.
constexpr std::size_t LongestTemporaryFolder =
    107 - std::char_traits<char>::length("/org.chromium.Chromium.XXXXXX/SingletonSocket");

} // namespace

std::string ChromiumProcess::FindExecutable() {
    const char* pathVariable = std::getenv("PATH");
    std::stringstream folders(pathVariable != nullptr ? pathVariable : "/usr/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        for (const char* name : {"chromium", "chromium-browser"}) {
            const fs::path candidate = fs::path(folder) / name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
        }
    }
    return {};
}

ChromiumProcess::OwnedFolder& ChromiumProcess::OwnedFolder::operator=(OwnedFolder&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void ChromiumProcess::OwnedFolder::Remove() {
    if (path_.empty())
        return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    path_.clear();
}

void ChromiumProcess::Keeper::Start(const fs::path& profile, const fs::path& temporary) {
    // A socket pair rather than a pipe, so that a write to a keeper that is gone fails without SIGPIPE.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw BrowserFailure("cannot make a connection to the browser's keeper");
    connection_ = ends[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the keeper's standard input only.
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a signal to the host's group (an interrupt at the terminal) leaves it
    // to clean up; with the default signal handling and no blocked signals, whatever this process has.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string shell = "/bin/sh", option = "-c", script = KeeperScript, name = "hostsim-browser-keeper",
                folder = profile.string(), temporaryFolder = temporary.string();
    char* argv[] = {shell.data(),  option.data(),          script.data(), name.data(),
                    folder.data(), temporaryFolder.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    if (spawned != 0)
        throw BrowserFailure("cannot start the browser's keeper");
    pid_ = pid;
}

void ChromiumProcess::Keeper::Tell(const std::string& line) {
    if (connection_ < 0)
        return;
    const std::string text = line + "\n";
    // A keeper that is gone already makes the write fail with EPIPE, which changes nothing.
    (void)!send(connection_, text.data(), text.size(), MSG_NOSIGNAL);
}

void ChromiumProcess::Keeper::TellGroup(pid_t group) {
    Tell(std::to_string(group));
    toldGroup_ = true;
}

void ChromiumProcess::Keeper::Dismiss() {
    if (connection_ >= 0) {
        if (!toldGroup_)
            Tell("none");
        Tell("ended");
        close(connection_);
        connection_ = -1;
    }
    if (pid_ > 0) {
        // A keeper that does not go in time is ended: nothing of it may keep the host waiting.
        if (!ReapWithin(pid_, KeeperEndLimit)) {
            kill(pid_, SIGKILL);
            ReapWithin(pid_, ReapLimit);
        }
        pid_ = -1;
    }
}

ChromiumProcess::BrowserGroup& ChromiumProcess::BrowserGroup::operator=(BrowserGroup&& other) noexcept {
    if (this != &other) {
        End();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

bool ChromiumProcess::BrowserGroup::Running() const {
    return pid_ > 0 && !HasEnded(pid_);
}

void ChromiumProcess::BrowserGroup::End() {
    if (pid_ <= 0)
        return;
    kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + BrowserEndLimit;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The leader, ended or not, is not reaped yet, so the group's number is still the browser's: its helpers
    // that outlived it go with it.
    kill(-pid_, SIGKILL);
    ReapWithin(pid_, ReapLimit);
    pid_ = -1;
}

ChromiumProcess::ChromiumProcess(const ChromiumLaunch& launch) {
    const std::string executable = launch.executable.empty() ? FindExecutable() : launch.executable;
    if (executable.empty())
        throw BrowserFailure("no Chromium is installed (the package \"chromium\")");
    profile_ = OwnedFolder(MakeProfileFolder());
    // Chromium's own temporary files (it leaves some behind when it is ended) go inside the profile folder,
    // and so with it; where that path is too long for Chromium's socket, into a short folder of their own.
    const fs::path insideTemporary = profile_.Path() / "tmp";
    if (insideTemporary.string().size() <= LongestTemporaryFolder) {
        std::error_code ignored;
        fs::create_directory(insideTemporary, ignored);
        temporary_ = OwnedFolder(insideTemporary);
    } else {
        temporary_ = OwnedFolder(MakeFolder("/tmp", "temporary folder"));
    }
    // Whatever Chromium and the libraries it loads keep in the user's home and XDG folders ("Crash Reports",
    // dconf's cache) stays inside the profile folder as well. The runtime folder holds sockets, so it takes
    // the short temporary folder.
    const fs::path home = profile_.Path() / "home";
    const fs::path runtime = temporary_.Path() / "run";
    for (const fs::path& folder : {home, home / ".config", home / ".cache", home / ".local" / "share",
                                   home / ".local" / "state", runtime}) {
        std::error_code made;
        fs::create_directories(folder, made);
        if (made)
            throw BrowserFailure("cannot make the browser's folder " + folder.string());
    }
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // The keeper first: from now on the folders (and then the browser) go even when this process dies.
    keeper_.Start(profile_.Path(), temporary_.Path());

    std::vector<std::string> arguments = {
        executable,
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--disable-breakpad",
        "--hide-scrollbars",
        "--mute-audio",
        "--user-data-dir=" + profile_.Path().string(),
        "--crash-dumps-dir=" + (profile_.Path() / "crashes").string(),
        "--remote-debugging-port=0",
    };
    // Chromium's sandbox refuses to run as root.
    if (geteuid() == 0)
        arguments.push_back("--no-sandbox");
    if (!launch.hostResolverRules.empty())
        arguments.push_back("--host-resolver-rules=" + Join(launch.hostResolverRules, ","));
    if (!launch.trustedKeyPins.empty())
        arguments.push_back("--ignore-certificate-errors-spki-list=" + Join(launch.trustedKeyPins, ","));
    arguments.push_back("about:blank");

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const std::pair<const char*, fs::path> folders[] = {
        {"TMPDIR", temporary_.Path()},
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_DATA_HOME", home / ".local" / "share"},
        {"XDG_STATE_HOME", home / ".local" / "state"},
        {"XDG_RUNTIME_DIR", runtime},
    };
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text(*variable);
        bool replaced = false;
        for (const auto& [name, folder] : folders)
            replaced = replaced || text.substr(0, text.find('=')) == name;
        if (!replaced)
            variables.emplace_back(text);
    }
    for (const auto& [name, folder] : folders)
        variables.push_back(std::string(name) + "=" + folder.string());
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const std::string log = (profile_.Path() / "browser.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // None of the host's other descriptors (its sockets, its pipes) may live on in the browser.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that ending it ends its helper processes too.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        throw BrowserFailure("cannot start " + executable);
    browser_ = BrowserGroup(pid);
    keeper_.TellGroup(pid);

    // The browser writes its port and the browser endpoint's path into this file once it listens.
    const fs::path portFile = profile_.Path() / "DevToolsActivePort";
    const auto deadline = std::chrono::steady_clock::now() + launch.startLimit;
    while (true) {
        std::ifstream in(portFile);
        std::string portLine, pathLine;
        if (in && std::getline(in, portLine) && std::getline(in, pathLine) && !pathLine.empty()) {
            unsigned short port = 0;
            const auto [end, error] =
                std::from_chars(portLine.data(), portLine.data() + portLine.size(), port);
            if (error != std::errc() || end != portLine.data() + portLine.size() || port == 0)
                throw BrowserFailure("the browser named no port for its DevTools endpoint: \"" + portLine +
                                     "\"");
            port_ = port;
            path_ = pathLine;
            break;
        }
        if (!browser_.Running())
            throw BrowserFailure("the browser ended while starting: " + LogTail());
        if (std::chrono::steady_clock::now() > deadline)
            throw BrowserFailure("the browser did not open its DevTools endpoint in time: " + LogTail());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ChromiumProcess::~ChromiumProcess() {
    browser_.End();
}

bool ChromiumProcess::Running() {
    return browser_.Running();
}

std::string ChromiumProcess::LogTail() const {
    std::ifstream in(profile_.Path() / "browser.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t keep = 600;
    return text.size() > keep ? text.substr(text.size() - keep) : text;
}

} // namespace hostsim
