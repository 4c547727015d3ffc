#pragma once

#include "hostsim/cli/HostsimOptions.hpp"

#include <ostream>

namespace hostsim::cli {

// The page that the command-line host's message window opens; nothing loads it.
inline constexpr const char* messagePageAddress = "https://localhost/import-texture-complete";

// Makes a simulated host under options.root (which must be new or empty), registers a console window as
// the message window (5), and imports each address as the Import page's "import" call does. After each it
// prints the result, the message the message page would fetch, the report window's new lines, the
// embedded library's folder tree, and the part the import wrote with its sections and the files of its
// master script and preview picture. 0 when every import succeeded, 1 when one did not.
int RunImportCommand(const ImportOptions& options, std::ostream& out);

} // namespace hostsim::cli
