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
        if (i + 1 == arguments.size()) {
            error = option + " needs " + (option == "--root" ? "a folder" : "a value");
            return std::nullopt;
        }
        return arguments[++i];
    }
    if (argument.rfind(option + "=", 0) == 0)
        return argument.substr(option.size() + 1);
    return std::nullopt;
}

} // namespace

std::variant<HostsimCommand, std::string> ParseHostsimArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
        return HostsimCommand{HelpRequest{}};
    if (arguments.empty())
        return std::string("no command given");
    const std::string& command = arguments[0];
    if (command != "import" && command != "surface")
        return "unknown command \"" + command + "\"";
    const bool surface = command == "surface";

    std::filesystem::path root;
    bool rootGiven = false;
    std::vector<std::string> names;
    std::vector<std::string> addresses;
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
    if (!rootGiven || root.empty())
        return command + " needs --root DIR";
    if (!surface) {
        if (addresses.empty())
            return std::string("import needs at least one address");
        return HostsimCommand{ImportOptions{root, addresses}};
    }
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
