#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Programs that tests start and watch: the simulated host's program, the stand-in service's program.
namespace zvtest {

// What a program wrote and how it ended.
struct ProgramRun {
    int exitCode = -1; // -1 when a signal ended the program
    std::string out;
    std::string err;
};

// A program started with its standard output and standard error going into pipes that the test reads. It
// gets this process's environment and standard input.
class ChildProcess {
public:
    // Starts the program at `path` with the arguments (argument 0 is the path) and the extra variables
    // ("NAME=value") added to the environment. Throws std::runtime_error when it cannot be started.
    ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& extraVariables = {});
    // A program still running is killed; either way it is waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of the standard output, without its line break; empty when none comes in time or the
    // output ends before a line break.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Everything the program writes to its standard error until it closes it or the time is up.
    std::string ReadErrors(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // What the program writes to its standard error until that holds `text`, the program closes it or the
    // time is up.
    std::string ReadErrorsUntil(const std::string& text,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Reads both outputs until the program closes them; a program that still holds one open when the time
    // is up is killed. Then waits for the program. The standard output includes what ReadLine had read
    // but not yet given.
    ProgramRun Finish(std::chrono::milliseconds timeout);

    void Signal(int signal);

    // Waits for the program to end; gives its exit code, -1 when a signal ended it.
    int Wait();

private:
    pid_t pid_ = 0;
    int out_ = -1;
    int err_ = -1;
    std::string outBuffer_; // read from the standard output, not yet given out
};

// Runs the program to its end (see ChildProcess::Finish) and gives what it wrote.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extraVariables, std::chrono::milliseconds timeout);

} // namespace zvtest
