#include "hostsim/cli/HostsimOptions.hpp"

#include <optional>

namespace hostsim::cli {

namespace {

// "--name value" or "--name=value": the value, and i moved past it; nothing when the argument is not the
// option.
std::optional<std::string> OptionValue(const std::vector<std::string>& arguments, std::size_t& i,
                                       const std::string& name, std::string* error) {
    const std::string& argument = arguments[i];
    if (argument == name) {
        if (i + 1 == arguments.size()) {
            *error = name + " needs a value";
            return std::nullopt;
        }
        return arguments[++i];
    }
    if (argument.rfind(name + "=", 0) == 0)
        return argument.substr(name.size() + 1);
    return std::nullopt;
}

std::variant<HostsimCommand, std::string> ParseWindowArguments(const std::vector<std::string>& arguments) {
    WindowOptions options;
    std::string port;
    std::string window;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string error;
        if (auto value = OptionValue(arguments, i, "--root", &error)) {
            options.root = *value;
        } else if (auto value = OptionValue(arguments, i, "--ca-file", &error)) {
            options.caFile = *value;
        } else if (auto value = OptionValue(arguments, i, "--pages-port", &error)) {
            port = *value;
        } else if (auto value = OptionValue(arguments, i, "--screenshot", &error)) {
            options.screenshot = *value;
        } else if (!error.empty()) {
            return error;
        } else if (arguments[i].rfind("--", 0) == 0) {
            return "unknown option \"" + arguments[i] + "\"";
        } else if (!window.empty()) {
            return std::string("window takes one window number");
        } else {
            window = arguments[i];
        }
    }
    if (options.root.empty() || options.caFile.empty() || port.empty() || options.screenshot.empty())
        return std::string("window needs --root, --ca-file, --pages-port and --screenshot");
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) == 0 || std::stoul(port) > 65535)
        return "--pages-port needs a port from 1 to 65535, not \"" + port + "\"";
    options.pagesPort = static_cast<unsigned short>(std::stoul(port));
    if (window.size() != 1 || window[0] < '1' || window[0] > '5')
        return "the window is a number from 1 to 5, not \"" + window + "\"";
    options.window = window[0] - '0';
    return HostsimCommand{options};
}

} // namespace

std::variant<HostsimCommand, std::string> ParseHostsimArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
        return HostsimCommand{HelpRequest{}};
    if (arguments.empty())
        return std::string("no command given");
    if (arguments[0] == "window")
        return ParseWindowArguments(arguments);
    if (arguments[0] != "import")
        return "unknown command \"" + arguments[0] + "\"";

    ImportOptions options;
    bool rootGiven = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--root") {
            if (i + 1 == arguments.size())
                return std::string("--root needs a folder");
            options.root = arguments[++i];
            rootGiven = true;
        } else if (argument.rfind("--root=", 0) == 0) {
            options.root = argument.substr(7);
            rootGiven = true;
        } else if (argument.rfind("--", 0) == 0) {
            return "unknown option \"" + argument + "\"";
        } else {
            options.addresses.push_back(argument);
        }
    }
    if (!rootGiven || options.root.empty())
        return std::string("import needs --root DIR");
    if (options.addresses.empty())
        return std::string("import needs at least one address");
    return HostsimCommand{options};
}

} // namespace hostsim::cli
