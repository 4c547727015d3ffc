/*
 * Runs a session from a script file, or from the given input stream when no script is named. When
 * asked, it first starts the host's browser, with the maker's host names mapped to the loopback
 * port and the authority's key pinned. Then it hands the lines to a Session, one per call, until
 * the stream ends. The exit code is the session's, or 1 when the browser cannot start.
 */
#include "hostsim/cli/SessionCommand.hpp"

#include "hostsim/SimulatedHost.hpp"
#include "hostsim/browser/KeyPin.hpp"
#include "hostsim/cli/Session.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace hostsim::cli {

int RunSessionCommand(const SessionOptions& options, std::istream& in, std::ostream& out) {
    std::ifstream script;
    if (!options.script.empty()) {
        script.open(options.script);
        if (!script)
            throw std::invalid_argument("cannot read " + options.script.string());
    }
    // An empty script path means the commands come from `in`; the file stream lives until the
    // function returns, so it outlives the Session that reads through the lambda below.
    std::istream& lines = options.script.empty() ? in : script;

    ChromiumLaunch launch;
    if (options.browser) {
        // The maker's host names lead to the stand-in on the loopback address, which shows the certificate
        // of its own authority; the browser trusts that authority's key.
        launch.hostResolverRules = {"MAP *.veltrano.example 127.0.0.1:" + std::to_string(options.pagesPort)};
        if (!options.caFile.empty()) {
            // The file is read whole and in binary, so PublicKeyPin gets its exact bytes; without
            // a CA file no key is pinned.
            std::ifstream authority(options.caFile, std::ios::binary);
            if (!authority)
                throw std::invalid_argument("cannot read " + options.caFile.string());
            launch.trustedKeyPins = {PublicKeyPin(
                std::string(std::istreambuf_iterator<char>(authority), std::istreambuf_iterator<char>()))};
        }
    }

    // Unlike the window and surface commands, this one accepts a root that already holds files.
    fs::create_directories(options.root);
    SimulatedHost host(options.root);
    if (options.browser) {
        std::string error;
        if (!host.StartBrowser(launch, &error)) {
            out << "session failed: the browser could not start: " << error << std::endl;
            return 1;
        }
    }
    // Each call gives one line with its newline stripped; a failed read, at the end of the stream
    // or on an error, gives nullopt and ends the script.
    Session session(host, out, [&lines]() -> std::optional<std::string> {
        std::string line;
        if (!std::getline(lines, line))
            return std::nullopt;
        return line;
    });
    return session.Run();
}

} // namespace hostsim::cli
