#pragma once

#include "hostsim/cli/HostsimOptions.hpp"

#include <istream>
#include <ostream>

namespace hostsim::cli {

// A simulated host under the options' root, driven by the commands of the script file, or of `in` without
// one (see Session). Returns 0 when every command succeeded, 1 after the first failure; throws
// std::invalid_argument for a script or authority file that cannot be read.
int RunSessionCommand(const SessionOptions& options, std::istream& in, std::ostream& out);

} // namespace hostsim::cli
