/*
 * Keeps the add-on's copy of the host's function table and turns each listed operation into a call
 * of its entry. ZV_HOST_OPERATIONS is expanded with ZV_HOST_DEFINE, and each plain-form operation
 * becomes a Host function that hands its arguments to Forward. Forward and ReportFormatted both go
 * through Lookup, which copies the entry and the context under the mutex. SetHostFunctionTable
 * replaces or clears the table under the same mutex.
 */
#include "HostInterface/HostOperations.hpp"

#include <cstdarg>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// The add-on's copy of the host's table. The timer and relay threads post commands while the main thread
// runs, so readers take the entry they need under the lock and call it outside.
std::mutex tableMutex;
std::optional<HostFunctionTable>& Table() {
    static std::optional<HostFunctionTable> table;
    return table;
}

// The member pointer picks the entry. Entry and context are read under one lock, so both come from
// the same table.
template <typename Entry> std::pair<Entry, void*> Lookup(Entry HostFunctionTable::*member) {
    std::lock_guard lock(tableMutex);
    if (!Table())
        return {nullptr, nullptr};
    return {(*Table()).*member, Table()->context};
}

template <typename Entry, typename... Args>
GSErrCode Forward(Entry HostFunctionTable::*member, Args&&... args) {
    const auto [entry, context] = Lookup(member);
    // Also taken when a table is set but this entry of it is null.
    if (entry == nullptr)
        return HostErr_MissingEntry;
    return entry(context, std::forward<Args>(args)...);
}

} // namespace

void HostInterface::SetHostFunctionTable(const HostFunctionTable* table) {
    std::lock_guard lock(tableMutex);
    if (table != nullptr)
        Table() = *table;
    else
        Table().reset();
}

bool HostInterface::HasHostFunctionTable() {
    std::lock_guard lock(tableMutex);
    return Table().has_value();
}

GSErrCode HostInterface::ReportFormatted(bool alert, const char* format, ...) {
    const auto [entry, context] = Lookup(&HostFunctionTable::reportMessage);
    if (entry == nullptr)
        return HostErr_MissingEntry;
    std::va_list args;
    va_start(args, format);
    const GS::UniString text = GS::UniString::VPrintf(GS::UniString(format, GS::CC_System), args);
    va_end(args);
    return entry(context, text, alert);
}

#define ZV_HOST_DEFINE_plain(Name, entry, parameters, arguments)                                             \
    GSErrCode Host##Name parameters {                                                                        \
        return Forward(&HostFunctionTable::entry ZV_HOST_FORWARD_ARGS arguments);                            \
    }
// Expands to nothing, so printf-form operations of the list get no function from this file.
#define ZV_HOST_DEFINE_printf(Name, entry, parameters, arguments)
// Adds the comma only when the operation has arguments: "()" yields Forward(&entry), and "(a, b)"
// yields Forward(&entry, a, b).
#define ZV_HOST_FORWARD_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define ZV_HOST_DEFINE(Name, entry, parameters, arguments, threads, form)                                    \
    ZV_HOST_DEFINE_##form(Name, entry, parameters, arguments)
ZV_HOST_OPERATIONS(ZV_HOST_DEFINE)
