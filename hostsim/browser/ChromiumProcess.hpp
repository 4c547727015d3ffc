#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace hostsim {

struct ChromiumLaunch {
    // Empty: "chromium" found on PATH.
    std::string executable;
    // Host-resolver rules ("MAP *.example 127.0.0.1:8443"), joined with commas on the command line.
    std::vector<std::string> hostResolverRules;
    // base64 SHA-256 hashes of the public keys whose certificates the browser accepts in any chain.
    std::vector<std::string> trustedKeyPins;
    std::chrono::milliseconds startLimit = std::chrono::seconds(30);
};

// A headless Chromium with its DevTools endpoint on a loopback port, in a new, empty profile folder that
// goes with it. The constructor waits at most the start limit for the endpoint; the destructor ends the
// process (asking first, then forcing, each wait with a time limit) and removes the folder. Chromium writes
// nothing outside that folder: its home and XDG folders are inside it (and its temporary folder too, or in
// a short folder of its own that goes with it).
//
// The browser never outlives the host process: a small keeper process (a shell) reads a connection whose
// only other end this process holds. When the host ends without ending the browser (killed, crashed), the
// connection closes without the word that the browser was ended, and the keeper ends the browser's process
// group, once it has made sure that the group is still the browser's, and removes the profile folder.
//
// Every resource (the folders, the keeper and its connection, the browser) is owned on its own, so that a
// failure at any step of the start releases what the steps before it made.
class ChromiumProcess {
public:
    // Throws BrowserFailure when the browser cannot be started or does not open its endpoint in time.
    explicit ChromiumProcess(const ChromiumLaunch& launch);
    ~ChromiumProcess();
    ChromiumProcess(const ChromiumProcess&) = delete;
    ChromiumProcess& operator=(const ChromiumProcess&) = delete;

    unsigned short Port() const { return port_; }
    const std::string& Path() const { return path_; }
    bool Running();

    // The executable that a launch without one uses; empty when there is none.
    static std::string FindExecutable();

    // A folder made here, removed with everything in it when it goes.
    class OwnedFolder {
    public:
        OwnedFolder() = default;
        explicit OwnedFolder(std::filesystem::path path) : path_(std::move(path)) {}
        ~OwnedFolder() { Remove(); }
        OwnedFolder(OwnedFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
        OwnedFolder& operator=(OwnedFolder&& other) noexcept;
        const std::filesystem::path& Path() const { return path_; }
        void Remove();

    private:
        std::filesystem::path path_;
    };

    // The keeper process and this process's end of its connection.
    class Keeper {
    public:
        Keeper() = default;
        ~Keeper() { Dismiss(); }
        Keeper(const Keeper&) = delete;
        Keeper& operator=(const Keeper&) = delete;
        // Starts the keeper for the folders; throws BrowserFailure when it cannot.
        void Start(const std::filesystem::path& profile, const std::filesystem::path& temporary);
        // From now on the keeper ends this group when the host goes without ending the browser.
        void TellGroup(pid_t group);
        // Tells the keeper that the browser was ended here, and waits (for a limited time) for it to go.
        void Dismiss();

    private:
        void Tell(const std::string& line);

        pid_t pid_ = -1;
        // Close-on-exec, so that no other child holds the connection open.
        int connection_ = -1;
        bool toldGroup_ = false;
    };

    // The browser's process, the leader of a process group of its own.
    class BrowserGroup {
    public:
        BrowserGroup() = default;
        explicit BrowserGroup(pid_t pid) : pid_(pid) {}
        ~BrowserGroup() { End(); }
        BrowserGroup(const BrowserGroup&) = delete;
        BrowserGroup& operator=(const BrowserGroup&) = delete;
        BrowserGroup& operator=(BrowserGroup&& other) noexcept;
        pid_t Pid() const { return pid_; }
        // Whether the leader still runs. An ended leader is left unreaped until End, so that the group's
        // number stays the browser's for as long as End may signal it.
        bool Running() const;
        // Asks the group to end, forces it after a time, and reaps the leader, each wait with a time limit.
        void End();

    private:
        pid_t pid_ = -1;
    };

private:
    std::string LogTail() const;

    // Declared so that they go in the reverse order: the browser first, then its folders, the keeper last,
    // which cleans up should this process die meanwhile.
    Keeper keeper_;
    OwnedFolder profile_;
    // Where Chromium keeps its temporary files: inside the profile folder, or a short folder of its own.
    OwnedFolder temporary_;
    BrowserGroup browser_;
    unsigned short port_ = 0;
    std::string path_;
};

} // namespace hostsim
