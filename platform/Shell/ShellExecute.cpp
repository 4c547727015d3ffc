/*
 * Keeps one process-wide handler behind a mutex. ShellExecuteA copies it out under the lock and
 * calls the copy unlocked, so a handler may itself call SetShellHandler without deadlock.
 */
#include "Shell/ShellExecute.hpp"

#include <mutex>

namespace {
std::mutex handlerMutex;
platform::ShellHandler& Handler() {
    static platform::ShellHandler handler;
    return handler;
}
// At most 32, so callers read it as a failed request.
constexpr int ShellFileNotFound = 2;
} // namespace

void platform::SetShellHandler(ShellHandler handler) {
    std::lock_guard lock(handlerMutex);
    Handler() = std::move(handler);
}

int ShellExecuteA(void*, const char* verb, const char* file, const char*, const char*, int showMode) {
    platform::ShellHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = Handler();
    }
    if (!handler)
        return ShellFileNotFound;
    // Null verb or file become empty strings; owner window, parameters and directory are not
    // passed on.
    return handler(verb != nullptr ? verb : "", file != nullptr ? file : "", showMode);
}
