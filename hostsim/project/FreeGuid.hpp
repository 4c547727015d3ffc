#pragma once

#include "HostInterface/APIGuid.hpp"

#include <functional>

namespace hostsim {

// The GUID a new record of a store gets: the one the caller wished for when it is set and nothing has it,
// else a new random one that nothing has.
API_Guid FreeGuid(const API_Guid& wanted, const std::function<bool(const API_Guid&)>& taken);

} // namespace hostsim
