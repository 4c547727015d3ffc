#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace zvtest {

// How a child process that was to be killed at a pause point ended.
struct KilledChild {
    bool stopped = false; // it reached the pause point and was killed there with SIGKILL
    std::string errors;   // what it wrote to its standard error
};

// Runs `work` in a child process (a fork of this one) whose pause point `step` stops it (see
// testing/TestPausePoint.hpp), and kills it there with SIGKILL. When the work ends without reaching the
// pause point, the child ends and `stopped` is false. The calling thread should be the process's only one
// that holds locks the work needs.
KilledChild RunUntilKilledAt(const std::string& step, const std::function<void()>& work);

// Runs `work` in a child process (a fork of this one), which ends with the exit code it returns (1 when it
// throws), without running this process's exit handlers. Gives the child's process id.
pid_t StartChild(const std::function<int()>& work);
// Waits for the child; its exit code, or -1 when a signal ended it.
int WaitForChild(pid_t child);

} // namespace zvtest
