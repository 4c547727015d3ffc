// hostsim: the simulated host as a command-line program.
#include "hostsim/cli/HostsimOptions.hpp"
#include "hostsim/cli/ImportCommand.hpp"
#include "hostsim/cli/SessionCommand.hpp"
#include "hostsim/cli/SurfaceCommand.hpp"
#include "hostsim/cli/WindowCommand.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // argv[0], the program's name, is skipped; the parser answers either an error text or a
    // command.
    const auto parsed = hostsim::cli::ParseHostsimArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "hostsim: " << *error << "\n" << hostsim::cli::hostsimUsage;
        // Bad arguments print the error and the usage to stderr and end with 2, apart from the 0
        // or 1 of a command that ran.
        return 2;
    }
    const auto& command = std::get<hostsim::cli::HostsimCommand>(parsed);
    if (std::holds_alternative<hostsim::cli::HelpRequest>(command)) {
        std::cout << hostsim::cli::hostsimUsage;
        // The usage goes to stdout here, since asking for help is a success.
        return 0;
    }
    try {
        if (const auto* surface = std::get_if<hostsim::cli::SurfaceOptions>(&command))
            return hostsim::cli::RunSurfaceCommand(*surface, std::cout);
        if (const auto* session = std::get_if<hostsim::cli::SessionOptions>(&command))
            return hostsim::cli::RunSessionCommand(*session, std::cin, std::cout);
        if (const auto* window = std::get_if<hostsim::cli::WindowOptions>(&command))
            return hostsim::cli::RunWindowCommand(*window, std::cout);
        // Any command not matched above is taken as the import.
        return hostsim::cli::RunImportCommand(std::get<hostsim::cli::ImportOptions>(command), std::cout);
    } catch (const std::exception& error) {
        // Thrown errors, such as an unreadable file or a root that is not new or empty, are
        // printed and end with 2.
        std::cerr << "hostsim: " << error.what() << "\n";
        return 2;
    }
}
