#pragma once

#include <functional>
#include <string>

// The system shell's "open this" call. The host decides what opens the target; verb and target are handed
// over as they are and never become part of a command line. Returns a value above 32 when the shell took
// the request, as the system's own call does.
int ShellExecuteA(void* ownerWindow, const char* verb, const char* file, const char* parameters,
                  const char* directory, int showMode);

namespace platform {
using ShellHandler = std::function<int(const std::string& verb, const std::string& target, int showMode)>;
// The host's handler; without one, nothing is opened and the call fails.
void SetShellHandler(ShellHandler handler);
} // namespace platform
