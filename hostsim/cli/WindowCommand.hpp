#pragma once

#include "hostsim/cli/HostsimOptions.hpp"

#include <ostream>

namespace hostsim::cli {

// Makes a simulated host under options.root (new or empty), starts its browser (the maker's host names
// mapped to 127.0.0.1:pagesPort, the authority in caFile trusted by its key), registers the add-on's
// window table and shows the window. Once its page has loaded, saves the page's picture to
// options.screenshot and closes the window. Prints the window's title, size and address and the report
// window's lines. 0 when the picture was saved; 1 when the browser could not start, the page did not
// load in time or the picture could not be written.
int RunWindowCommand(const WindowOptions& options, std::ostream& out);

} // namespace hostsim::cli
