/*
 * Turns the command-line arguments into options, or into the text of the first problem. Each
 * argument starting with "--" is split at its first "=", checked against the known names, given
 * its value from the same or the next argument, and read. The required options are checked only
 * after the loop, so a later argument may still supply them.
 */
#include "standin/StandinOptions.hpp"

#include <optional>

namespace standin {
namespace {

std::optional<unsigned short> ReadPort(const std::string& text) {
    // Six or more digits can never be 65535 or less, and the cap also keeps the sum from
    // overflowing; "99999" passes here and is refused below.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return static_cast<unsigned short>(value);
}

} // namespace

std::variant<StandinOptions, std::string> ParseStandinOptions(const std::vector<std::string>& arguments) {
    StandinOptions options;
    bool havePort = false;
    bool haveCaFile = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (name == "--help" && !value) {
            options.help = true;
            continue;
        }
        if (name != "--port" && name != "--ca-file" && name != "--address")
            return "unknown argument " + arguments[i];
        if (!value) {
            if (i + 1 == arguments.size())
                return name + " needs a value";
            // The next argument is taken whatever it holds, so "--ca-file --port" reads "--port"
            // as the path.
            value = arguments[++i];
        }
        if (name == "--port") {
            const std::optional<unsigned short> port = ReadPort(*value);
            if (!port)
                return "--port needs a number from 0 to 65535, not \"" + *value + "\"";
            // A repeated option overrides the earlier value.
            options.port = *port;
            havePort = true;
        } else if (name == "--ca-file") {
            if (value->empty())
                return "--ca-file needs a path";
            options.caFile = *value;
            haveCaFile = true;
        } else {
            if (value->empty())
                return "--address needs an address";
            options.address = *value;
        }
    }
    // With "--help" the required options are not asked for, but any bad argument has already
    // returned its error inside the loop.
    if (options.help)
        return options;
    if (!havePort)
        return std::string("--port is required");
    if (!haveCaFile)
        return std::string("--ca-file is required");
    return options;
}

} // namespace standin
