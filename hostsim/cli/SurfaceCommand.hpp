#pragma once

#include "hostsim/cli/HostsimOptions.hpp"

#include <ostream>

namespace hostsim::cli {

// Makes a simulated host under options.root (which must be new or empty) and imports the address as the
// Import page's "import" call does; then puts one surface per name into the project whose texture is the
// imported texture's albedo image in the embedded library, and runs the add-on's building-material check as
// the host's surface-check event does. Prints the import's result, each surface, each building material the
// check made (its fields, classification, properties and the add-on's data) and the undo history. 0 when
// every surface got its building material, 1 otherwise.
int RunSurfaceCommand(const SurfaceOptions& options, std::ostream& out);

} // namespace hostsim::cli
