#include "hostsim/cli/HostsimOptions.hpp"

namespace hostsim::cli {

std::variant<HostsimCommand, std::string> ParseHostsimArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
        return HostsimCommand{HelpRequest{}};
    if (arguments.empty())
        return std::string("no command given");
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
