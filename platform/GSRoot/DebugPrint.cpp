/*
 * Formats debug text printf-style and passes it to one process-wide sink, or to standard error
 * when no sink is set. The setter and every print take the same mutex, so a print never sees a
 * half-replaced sink.
 */
#include "GSRoot/DebugPrint.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
std::mutex sinkMutex;
std::function<void(const std::string&)>& Sink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}
} // namespace

void GS::SetDebugOutput(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(sinkMutex);
    Sink() = std::move(sink);
}

void DBPrintf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    // Measuring on a copy leaves args unread for the real write; a negative or zero count leaves
    // the text empty.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(needed));
    }
    va_end(args);
    std::lock_guard lock(sinkMutex);
    if (Sink())
        Sink()(text);
    else
        std::fputs(text.c_str(), stderr);
}
