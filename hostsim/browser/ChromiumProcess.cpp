#include "hostsim/browser/ChromiumProcess.hpp"

#include "hostsim/browser/BrowserEngine.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
// temporary folder ($2).
constexpr const char* KeeperScript = R"(read -r group || group=
if [ -n "$group" ] && read -r word; then exit 0; fi
case "$group" in
'' | *[!0-9]*) ;;
*)
    kill -TERM "-$group" 2>/dev/null
    i=0
    while kill -0 "-$group" 2>/dev/null && [ "$i" -lt 20 ]; do sleep 0.05; i=$((i + 1)); done
    kill -KILL "-$group" 2>/dev/null
    ;;
esac
rm -rf -- "$1" "$2"
)";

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

ChromiumProcess::ChromiumProcess(const ChromiumLaunch& launch) {
    const std::string executable = launch.executable.empty() ? FindExecutable() : launch.executable;
    if (executable.empty())
        throw BrowserFailure("no Chromium is installed (the package \"chromium\")");
    profile_ = MakeProfileFolder();
    // Chromium's own temporary files (it leaves some behind when it is ended) go inside the profile folder,
    // and so with it; where that path is too long for Chromium's socket, into a short folder of their own.
    temporary_ = profile_ / "tmp";
    std::error_code madeTemporary;
    if (temporary_.string().size() <= LongestTemporaryFolder) {
        fs::create_directory(temporary_, madeTemporary);
    } else {
        try {
            temporary_ = MakeFolder("/tmp", "temporary folder");
        } catch (const BrowserFailure&) {
            temporary_.clear();
            Stop();
            throw;
        }
    }
    // The keeper first: from now on the folder (and then the browser) goes even when this process dies.
    StartKeeper();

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
        "--hide-scrollbars",
        "--mute-audio",
        "--user-data-dir=" + profile_.string(),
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

    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).rfind("TMPDIR=", 0) != 0)
            variables.emplace_back(*variable);
    }
    variables.push_back("TMPDIR=" + temporary_.string());
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const std::string log = (profile_ / "browser.log").string();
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
    const int spawned =
        posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    group_ = pid_;
    if (spawned != 0) {
        pid_ = -1;
        group_ = -1;
        Stop();
        throw BrowserFailure("cannot start " + executable);
    }
    TellKeeper(std::to_string(group_));
    keeperKnowsGroup_ = true;

    // The browser writes its port and the browser endpoint's path into this file once it listens.
    const fs::path portFile = profile_ / "DevToolsActivePort";
    const auto deadline = std::chrono::steady_clock::now() + launch.startLimit;
    while (true) {
        std::ifstream in(portFile);
        std::string portLine, pathLine;
        if (in && std::getline(in, portLine) && std::getline(in, pathLine) && !pathLine.empty()) {
            port_ = static_cast<unsigned short>(std::stoi(portLine));
            path_ = pathLine;
            break;
        }
        if (!Running()) {
            const std::string tail = LogTail();
            Stop();
            throw BrowserFailure("the browser ended while starting: " + tail);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            const std::string tail = LogTail();
            Stop();
            throw BrowserFailure("the browser did not open its DevTools endpoint in time: " + tail);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ChromiumProcess::~ChromiumProcess() {
    Stop();
}

void ChromiumProcess::StartKeeper() {
    // A socket pair rather than a pipe, so that a write to a keeper that is gone fails without SIGPIPE.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        Stop();
        throw BrowserFailure("cannot make a connection to the browser's keeper");
    }
    keeperPipe_ = ends[1];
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
                folder = profile_.string(), temporary = temporary_.string();
    char* argv[] = {shell.data(),  option.data(),    script.data(), name.data(),
                    folder.data(), temporary.data(), nullptr};
    const int spawned = posix_spawn(&keeper_, shell.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    if (spawned != 0) {
        keeper_ = -1;
        Stop();
        throw BrowserFailure("cannot start the browser's keeper");
    }
}

void ChromiumProcess::TellKeeper(const std::string& line) {
    if (keeperPipe_ < 0)
        return;
    const std::string text = line + "\n";
    // A keeper that is gone already makes the write fail with EPIPE, which changes nothing.
    (void)!send(keeperPipe_, text.data(), text.size(), MSG_NOSIGNAL);
}

void ChromiumProcess::DismissKeeper() {
    if (keeperPipe_ >= 0) {
        if (!keeperKnowsGroup_)
            TellKeeper("none");
        TellKeeper("ended");
        close(keeperPipe_);
        keeperPipe_ = -1;
    }
    if (keeper_ > 0) {
        while (waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
        }
        keeper_ = -1;
    }
}

bool ChromiumProcess::Running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    const pid_t result = waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
        pid_ = -1;
        return false;
    }
    return result == 0;
}

std::string ChromiumProcess::LogTail() const {
    std::ifstream in(profile_ / "browser.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t keep = 600;
    return text.size() > keep ? text.substr(text.size() - keep) : text;
}

void ChromiumProcess::Stop() {
    if (pid_ > 0) {
        kill(-group_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Helpers of the browser that outlived it go with their group.
    if (group_ > 0) {
        kill(-group_, SIGKILL);
        group_ = -1;
    }
    std::error_code ignored;
    for (fs::path* folder : {&temporary_, &profile_}) {
        if (!folder->empty()) {
            fs::remove_all(*folder, ignored);
            folder->clear();
        }
    }
    DismissKeeper();
}

} // namespace hostsim
