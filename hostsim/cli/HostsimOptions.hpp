#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace hostsim::cli {

inline constexpr const char* hostsimUsage = "usage: hostsim import --root DIR URL...\n"
                                            "       hostsim --help\n";

// "import": a simulated host under `root` imports each address in turn.
struct ImportOptions {
    std::filesystem::path root;
    std::vector<std::string> addresses;
};

struct HelpRequest {};

using HostsimCommand = std::variant<HelpRequest, ImportOptions>;

// Reads the arguments after the program's name: "--help" alone, or "import" with "--root DIR" (the value
// as the next argument or after "=") and at least one address. Gives the command, or the text of what is
// wrong.
std::variant<HostsimCommand, std::string> ParseHostsimArguments(const std::vector<std::string>& arguments);

} // namespace hostsim::cli
