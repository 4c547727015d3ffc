#pragma once

#include "hostsim/SimulatedHost.hpp"
#include "hostsim/cli/HostsimOptions.hpp"

#include <filesystem>
#include <ostream>
#include <string>

namespace hostsim::cli {

// The page that the command-line host's message window opens; nothing loads it.
inline constexpr const char* messagePageAddress = "https://localhost/import-texture-complete";

// Makes a simulated host under options.root (which must be new or empty), registers a console window as
// the message window (5), and imports each address as the Import page's "import" call does. After each it
// prints the result, the message the message page would fetch, the report window's new lines, the debug
// output's new lines (a failed import's step and reason), the embedded library's folder tree, and the part the import wrote with its sections and the files of its
// master script and preview picture. 0 when every import succeeded, 1 when one did not.
int RunImportCommand(const ImportOptions& options, std::ostream& out);

// What the commands share. A root folder for a new host: one that does not exist yet, or an empty folder.
bool IsNewOrEmptyFolder(const std::filesystem::path& root);
// Registers a console window that prints to `out` as the message window (5), and takes it away again.
void RegisterMessageWindow(std::ostream& out);
void ForgetMessageWindow();
// The message as the message page's "getMessage" call receives it, or "no value".
std::string StoredMessageText();
// The part that the calls from `firstCall` on finished writing, or null when none was saved.
const StoredPart* WrittenPart(SimulatedHost& host, std::size_t firstCall);

} // namespace hostsim::cli
