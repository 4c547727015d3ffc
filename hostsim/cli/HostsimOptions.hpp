#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace hostsim::cli {

inline constexpr const char* hostsimUsage =
    "usage: hostsim import --root DIR URL...\n"
    "       hostsim surface --root DIR --name NAME [--name NAME]... URL\n"
    "       hostsim window --root DIR --ca-file PEM --pages-port PORT --screenshot PNG WINDOW\n"
    "       hostsim session --root DIR [--script FILE] [--browser [--ca-file PEM] [--pages-port PORT]]\n"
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

// "window": a simulated host under `root` opens one of the add-on's five browser windows (1 to 5) on the
// stand-in's pages, served on 127.0.0.1:pagesPort by the service whose authority is in caFile, and saves a
// picture of the window's page as PNG.
struct WindowOptions {
    std::filesystem::path root;
    std::filesystem::path caFile;
    unsigned short pagesPort = 0;
    std::filesystem::path screenshot;
    int window = 0;
};

// "session": a simulated host under `root` carries out the commands of the script (standard input without
// one), one per line. With `browser` it starts the headless browser for the windows' pages and the system
// browser, mapping the maker's host names to 127.0.0.1:pagesPort and trusting the authority in caFile.
struct SessionOptions {
    std::filesystem::path root;
    std::filesystem::path script;
    bool browser = false;
    std::filesystem::path caFile;
    unsigned short pagesPort = 443;
};

struct HelpRequest {};

using HostsimCommand =
    std::variant<HelpRequest, ImportOptions, SurfaceOptions, WindowOptions, SessionOptions>;

// Reads the arguments after the program's name: "--help" alone; "import" with "--root DIR" (the value as
// the next argument or after "=") and at least one address; "surface" with "--root DIR", at least one
// "--name NAME" (likewise) and exactly one address; or "window" with its four options and the window's
// number. Gives the command, or the text of what is wrong.
std::variant<HostsimCommand, std::string> ParseHostsimArguments(const std::vector<std::string>& arguments);

} // namespace hostsim::cli
