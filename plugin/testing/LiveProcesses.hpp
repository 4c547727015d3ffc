#pragma once

#include <string>
#include <vector>

// The machine's processes as tests that look for what outlived a program see them.
namespace zvtest {

struct LiveProcess {
    std::string pid;
    std::string group;       // its process group
    std::string commandLine; // the arguments joined by blanks
};

// Every live process but this one. Zombies and kernel threads (no command line) are left out, and so is a
// process that ends while it is being read: /proc answers the read of a process gone with an error.
std::vector<LiveProcess> LiveProcesses();

} // namespace zvtest
