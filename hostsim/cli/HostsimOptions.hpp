#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace hostsim::cli {

inline constexpr const char* hostsimUsage =
    "usage: hostsim import --root DIR URL...\n"
    "       hostsim surface --root DIR --name NAME [--name NAME]... URL\n"
    "       hostsim --help\n";

// "import": a simulated host under `root` imports each address in turn.
struct ImportOptions {
    std::filesystem::path root;
    std::vector<std::string> addresses;
};

// "surface": a simulated host under `root` imports the address, puts one surface per name into the project
// that shows the imported texture, and runs the add-on's building-material check.
struct SurfaceOptions {
    std::filesystem::path root;
    std::vector<std::string> names;
    std::string address;
};

struct HelpRequest {};

using HostsimCommand = std::variant<HelpRequest, ImportOptions, SurfaceOptions>;

// Reads the arguments after the program's name: "--help" alone; "import" with "--root DIR" (the value as
// the next argument or after "=") and at least one address; or "surface" with "--root DIR", at least one
// "--name NAME" (likewise) and exactly one address. Gives the command, or the text of what is wrong.
std::variant<HostsimCommand, std::string> ParseHostsimArguments(const std::vector<std::string>& arguments);

} // namespace hostsim::cli
