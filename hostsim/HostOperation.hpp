#pragma once

#include "HostInterface/HostOperationList.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

// The host's operations as the simulated host names them, made from the one list of operations.
enum class HostOperation {
#define ZV_HOST_OPERATION_ENUM(Name, entry, parameters, arguments, threads, form) Name,
    ZV_HOST_OPERATIONS(ZV_HOST_OPERATION_ENUM)
#undef ZV_HOST_OPERATION_ENUM
};

// "Host" + the name in the list ("HostMenuAdd").
const char* OperationName(HostOperation operation);
// Whether threads other than the main thread may call the operation.
bool CalledFromAnyThread(HostOperation operation);
std::optional<HostOperation> FindOperation(std::string_view name);
// Every operation's name, in the order of the list.
const std::vector<std::string>& AllOperationNames();

} // namespace hostsim
