/*
 * Turns the program's arguments into one of the hostsim commands or an error text.
 * ParseHostsimArguments picks a parser by the first argument. Each parser walks the rest with
 * OptionValue, which recognises one option's two spellings and consumes a separate value, then
 * checks the required options and values once the loop ends. The first problem found is returned
 * as text, and nothing after it is checked.
 */
#include "hostsim/cli/HostsimOptions.hpp"

#include <optional>

namespace hostsim::cli {

namespace {

// The value of "--option VALUE" or "--option=VALUE" at `i` (which moves past a separate value); nothing
// when the argument is not that option, the text of the mistake in `error` when its value is missing.
std::optional<std::string> OptionValue(const std::vector<std::string>& arguments, std::size_t& i,
                                       const std::string& option, std::string& error) {
    const std::string& argument = arguments[i];
    if (argument == option) {
        // A bare option as the last argument has no value, so `error` is set and nothing is
        // returned: "--root" alone gives "--root needs a folder".
        if (i + 1 == arguments.size()) {
            error = option + " needs " + (option == "--root" ? "a folder" : "a value");
            return std::nullopt;
        }
        return arguments[++i];
    }
    // This is a prefix test: "--root=out" yields "out", and "--root=" yields an empty string.
    if (argument.rfind(option + "=", 0) == 0)
        return argument.substr(option.size() + 1);
    return std::nullopt;
}

std::optional<unsigned short> PortNumber(const std::string& port) {
    // Length and digits are checked before std::stoul, so the call cannot throw. Five digits still
    // allow 99999, which the upper bound rejects, and "0" is refused.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) == 0 || std::stoul(port) > 65535)
        return std::nullopt;
    return static_cast<unsigned short>(std::stoul(port));
}

std::variant<HostsimCommand, std::string> ParseSessionArguments(const std::vector<std::string>& arguments) {
    SessionOptions options;
    std::string port;
    // Each OptionValue after the first runs only while `error` is empty, so an option left without
    // its value falls through to the error branch instead of being tried as another option.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string error;
        if (auto value = OptionValue(arguments, i, "--root", error)) {
            options.root = *value;
        } else if (auto value = error.empty() ? OptionValue(arguments, i, "--script", error) : std::nullopt) {
            options.script = *value;
        } else if (auto value =
                       error.empty() ? OptionValue(arguments, i, "--ca-file", error) : std::nullopt) {
            options.caFile = *value;
        } else if (auto value =
                       error.empty() ? OptionValue(arguments, i, "--pages-port", error) : std::nullopt) {
            port = *value;
        } else if (!error.empty()) {
            return error;
        } else if (arguments[i] == "--browser") {
            options.browser = true;
        } else if (arguments[i].rfind("--", 0) == 0) {
            return "unknown option \"" + arguments[i] + "\"";
        } else {
            return "session takes no argument \"" + arguments[i] + "\"";
        }
    }
    if (options.root.empty())
        return std::string("session needs --root DIR");
    // The port stays at its default of 443 unless one was given.
    if (!port.empty()) {
        const auto number = PortNumber(port);
        if (!number)
            return "--pages-port needs a port from 1 to 65535, not \"" + port + "\"";
        options.pagesPort = *number;
    }
    // --ca-file and --pages-port are refused without --browser, even when their values are well
    // formed.
    if (!options.browser && (!options.caFile.empty() || !port.empty()))
        return std::string("--ca-file and --pages-port go with --browser");
    return HostsimCommand{options};
}

std::variant<HostsimCommand, std::string> ParseWindowArguments(const std::vector<std::string>& arguments) {
    WindowOptions options;
    std::string port;
    std::string window;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string error;
        if (auto value = OptionValue(arguments, i, "--root", error)) {
            options.root = *value;
        } else if (auto value =
                       error.empty() ? OptionValue(arguments, i, "--ca-file", error) : std::nullopt) {
            options.caFile = *value;
        } else if (auto value =
                       error.empty() ? OptionValue(arguments, i, "--pages-port", error) : std::nullopt) {
            port = *value;
        } else if (auto value =
                       error.empty() ? OptionValue(arguments, i, "--screenshot", error) : std::nullopt) {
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
    // This is the same range check as PortNumber; port is nonempty here because the check above
    // returned otherwise.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) == 0 || std::stoul(port) > 65535)
        return "--pages-port needs a port from 1 to 65535, not \"" + port + "\"";
    options.pagesPort = static_cast<unsigned short>(std::stoul(port));
    // Only a single digit from 1 to 5 is accepted, so "3" gives window 3, while "05" or a missing
    // number is refused.
    if (window.size() != 1 || window[0] < '1' || window[0] > '5')
        return "the window is a number from 1 to 5, not \"" + window + "\"";
    options.window = window[0] - '0';
    return HostsimCommand{options};
}

} // namespace

std::variant<HostsimCommand, std::string> ParseHostsimArguments(const std::vector<std::string>& arguments) {
    // Help is recognised only as the sole argument; "--help" followed by anything else is read as
    // a command name and refused.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
        return HostsimCommand{HelpRequest{}};
    if (arguments.empty())
        return std::string("no command given");
    const std::string& command = arguments[0];
    if (command == "window")
        return ParseWindowArguments(arguments);
    if (command == "session")
        return ParseSessionArguments(arguments);
    if (command != "import" && command != "surface")
        return "unknown command \"" + command + "\"";
    const bool surface = command == "surface";

    std::filesystem::path root;
    bool rootGiven = false;
    std::vector<std::string> names;
    std::vector<std::string> addresses;
    // Parsing starts at 1 because arguments[0] is the command name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string error;
        if (const auto value = OptionValue(arguments, i, "--root", error)) {
            root = *value;
            rootGiven = true;
        } else if (!error.empty()) {
            return error;
        } else if (const auto name = surface ? OptionValue(arguments, i, "--name", error) : std::nullopt) {
            names.push_back(*name);
        } else if (!error.empty()) {
            return error;
        } else if (arguments[i].rfind("--", 0) == 0) {
            return "unknown option \"" + arguments[i] + "\"";
        } else {
            addresses.push_back(arguments[i]);
        }
    }
    // "--root=" counts as given but leaves root empty, and is reported like a missing root.
    if (!rootGiven || root.empty())
        return command + " needs --root DIR";
    if (!surface) {
        if (addresses.empty())
            return std::string("import needs at least one address");
        return HostsimCommand{ImportOptions{root, addresses}};
    }
    // Empty names, such as from "--name=", are checked before the count, so that error is reported
    // first.
    for (const std::string& name : names)
        if (name.empty())
            return std::string("a surface needs a name");
    if (names.empty())
        return std::string("surface needs at least one --name NAME");
    if (addresses.size() != 1)
        return std::string("surface needs exactly one address");
    return HostsimCommand{SurfaceOptions{root, names, addresses[0]}};
}

} // namespace hostsim::cli
