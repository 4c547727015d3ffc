#include "testing/TestPausePoint.hpp"

#include "services/PausePoint.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

// Replaces the add-on's definition, which never stops.
void PausePoint(const char* step) {
    const char* wanted = std::getenv(zvtest::testPauseVariable);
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
