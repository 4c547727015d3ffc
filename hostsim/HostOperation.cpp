/*
 * Builds a table with one row per entry of the shared operation list, in the enum's order, holding
 * the name with its "Host" prefix and whether any thread may call it. Lookups by operation index
 * the table with the enum's value, and lookup by name scans it.
 */
#include "hostsim/HostOperation.hpp"

#include <cstddef>

namespace hostsim {

namespace {

// The list's threads argument is pasted onto "AnyThread_", so it must be any or main.
constexpr bool AnyThread_any = true;
constexpr bool AnyThread_main = false;

struct OperationRow {
    const char* name;
    bool anyThread;
};

constexpr OperationRow rows[] = {
#define ZV_HOST_OPERATION_ROW(Name, entry, parameters, arguments, threads, form)                             \
    {"Host" #Name, AnyThread_##threads},
    ZV_HOST_OPERATIONS(ZV_HOST_OPERATION_ROW)
#undef ZV_HOST_OPERATION_ROW
};

} // namespace

const char* OperationName(HostOperation operation) {
    return rows[static_cast<std::size_t>(operation)].name;
}

bool CalledFromAnyThread(HostOperation operation) {
    return rows[static_cast<std::size_t>(operation)].anyThread;
}

// A linear scan that returns the first row whose name matches exactly; an unknown name gives
// nullopt.
std::optional<HostOperation> FindOperation(std::string_view name) {
    for (std::size_t i = 0; i < std::size(rows); ++i)
        if (name == rows[i].name)
            return static_cast<HostOperation>(i);
    return std::nullopt;
}

const std::vector<std::string>& AllOperationNames() {
    // Built once, on the first call, and then shared by every later call.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto& row : rows)
            result.emplace_back(row.name);
        return result;
    }();
    return names;
}

} // namespace hostsim
