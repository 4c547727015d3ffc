#pragma once

#include "hostsim/CallLog.hpp"

#include <dirent.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace plugintest {

// The host operations through which the add-on registers itself and sets its menus, as "operation
// arguments" lines in the order they were called.
// `from` skips the calls made before it.
inline std::vector<std::string> RegistrationCalls(const hostsim::CallLog& log, std::size_t from = 0) {
    static const std::set<std::string> wanted = {
        "HostMenuAdd",         "HostCommandDeclare",     "HostMenuSetHandler",
        "HostWatchSelection",  "HostWatchProjectEvents", "HostCommandSetHandler",
        "HostMenuItemRetitle", "HostMenuItemReadFlags",  "HostMenuItemWriteFlags",
        "HostKeepLoaded"};
    std::vector<std::string> lines;
    const auto calls = log.Calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
        const auto& call = calls[i];
        if (wanted.count(call.operation) != 0)
            lines.push_back(call.arguments.empty() ? call.operation : call.operation + " " + call.arguments);
    }
    return lines;
}

// The argument texts of one operation's calls from call number `from` on.
inline std::vector<std::string> ArgumentsSince(const hostsim::CallLog& log, std::size_t from,
                                               const std::string& operation) {
    std::vector<std::string> arguments;
    const auto calls = log.Calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].operation == operation)
            arguments.push_back(calls[i].arguments);
    }
    return arguments;
}

// The number of threads of this process.
inline int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        closedir(tasks);
    }
    return count;
}

// The thread count to come back to: a thread made and joined first, so that threads a sanitizer's runtime
// starts with the process's first thread of its own already count.
inline int BaselineThreadCount() {
    std::thread([] {}).join();
    return ThreadCount();
}

// The thread count once it has come down to `expected`, or what it still is after a short while: a joined
// thread may stay listed for a moment after it ended.
inline int ThreadCountSettlingAt(int expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int count = ThreadCount();
    while (count != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = ThreadCount();
    }
    return count;
}

} // namespace plugintest
