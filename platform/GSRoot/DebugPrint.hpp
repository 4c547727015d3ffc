#pragma once

#include <functional>
#include <string>

// The host's debug output, printf-style. The host decides where it goes (standard error by default).
void DBPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace GS {
void SetDebugOutput(std::function<void(const std::string&)> sink);
}
