#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

namespace zvtest {

// Test builds stop at the pause point that the environment variable ZV_TEST_PAUSE_AT names (for example
// "file write: text written" or "import: images copied"), or at its n-th passage with "<step>@<n>": they
// write "paused at " and the variable's value and a line break to the standard error and wait there until a
// signal ends the process, so that a test can kill it with SIGKILL at exactly that step. Without the
// variable no pause point stops.
constexpr const char* testPauseVariable = "ZV_TEST_PAUSE_AT";

// Stops here, as said above, when the variable names this step. The test builds' pause point of the add-on
// calls it, and so does the simulated host, which only tests run, at the steps of its own writes.
inline void StopIfAskedAt(const char* step) {
    const char* wanted = std::getenv(testPauseVariable);
    if (wanted == nullptr || step == nullptr)
        return;
    const std::string text = wanted;
    const auto at = text.rfind('@');
    const std::string name = at == std::string::npos ? text : text.substr(0, at);
    const long count = at == std::string::npos ? 1 : std::strtol(text.c_str() + at + 1, nullptr, 10);
    if (name != step)
        return;
    static std::atomic<long> reached{0};
    if (++reached != count)
        return;
    const std::string line = "paused at " + text + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    for (;;)
        ::pause();
}

// While an object lives, each passage of this process's add-on through the pause point `step` runs `action`
// there, on the thread that passes, so that a test can change the disk between two steps of the add-on's.
class ActionAtPausePoint {
public:
    ActionAtPausePoint(std::string step, std::function<void()> action);
    ~ActionAtPausePoint();
    ActionAtPausePoint(const ActionAtPausePoint&) = delete;
    ActionAtPausePoint& operator=(const ActionAtPausePoint&) = delete;
};

// Runs the action that an ActionAtPausePoint set for the step, if any.
void RunActionAt(const char* step);

} // namespace zvtest
