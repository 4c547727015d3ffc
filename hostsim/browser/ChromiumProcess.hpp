#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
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
// process (asking first, then forcing) and removes the folder.
//
// The browser never outlives the host process: a small keeper process (a shell) reads a connection whose
// only other end this process holds. When the host ends without ending the browser (killed, crashed), the
// connection closes without the word that the browser was ended, and the keeper ends the browser's process
// group and removes the profile folder.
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

private:
    void Stop();
    std::string LogTail() const;
    // Starts the keeper for the profile folder; the browser's group follows through TellKeeper.
    void StartKeeper();
    // Writes one line to the keeper.
    void TellKeeper(const std::string& line);
    // Tells the keeper that the browser was ended here, and waits for it to go.
    void DismissKeeper();

    pid_t pid_ = -1;
    pid_t group_ = -1;
    pid_t keeper_ = -1;
    // This process's end of the keeper's connection, close-on-exec so that no other child holds it open.
    int keeperPipe_ = -1;
    bool keeperKnowsGroup_ = false;
    std::filesystem::path profile_;
    // Where Chromium keeps its temporary files: inside the profile folder, or a short folder of its own.
    std::filesystem::path temporary_;
    unsigned short port_ = 0;
    std::string path_;
};

} // namespace hostsim
