#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace standin {

// What the veltrano-standin program is told on its command line.
struct StandinOptions {
    unsigned short port = 0;
    std::filesystem::path caFile;
    std::string address = "127.0.0.1";
    bool help = false;
};

inline constexpr const char* standinUsage = "usage: veltrano-standin --port N --ca-file PATH [--address A]\n";

// Reads the arguments after the program's name: "--port N" (0 to 65535; 0 takes a free port) and
// "--ca-file PATH" are required, "--address A" is optional; a value follows its option as the next
// argument or after "=". "--help" alone asks for the usage. Gives the options, or the text of what is wrong.
std::variant<StandinOptions, std::string> ParseStandinOptions(const std::vector<std::string>& arguments);

} // namespace standin
