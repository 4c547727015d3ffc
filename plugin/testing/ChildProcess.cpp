/*
 * Starts a program with its standard output and error on pipes, lets a test read output lines or
 * error text within time limits, then collects the rest and the exit code. ReadLine keeps unread
 * output in outBuffer_, which Finish takes over first, so nothing already read from the pipe is
 * lost. Finish drains both pipes until both close or the deadline passes, kills a program still
 * holding one open, and reaps it through Wait. The destructor kills and reaps any program not yet
 * waited for. RunProgram starts a program and finishes it in one call.
 */
#include "testing/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace zvtest {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll, rounded up so that a wait does not end short of it; 0
// once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Capped at an hour so that the count fits poll's int argument; a past deadline gives 0.
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

// Reads what is there to read from fd into sink; false when the writer has closed its end.
bool ReadAvailable(int fd, std::string& sink) {
    char chunk[4096];
    const ssize_t read = ::read(fd, chunk, sizeof chunk);
    // A result of 0 is end of file; a negative result, an error, is treated the same as a closed
    // end.
    if (read <= 0)
        return false;
    sink.append(chunk, static_cast<std::size_t>(read));
    return true;
}

void CloseDescriptor(int& fd) {
    if (fd >= 0)
        ::close(fd);
    // Set to -1 so that a later call, such as the destructor's after Finish, closes nothing twice.
    fd = -1;
}

// NULL-terminated pointers into the texts, which must outlive them.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    // The argument and environment arrays must end with a null pointer; the pointers point into
    // the texts' buffers, so the texts must not change while the pointers are used.
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraVariables) {
    // Close-on-exec keeps the pipes out of any other program started meanwhile, whose copy of a write
    // end would hold the output open after this program has ended; dup2 clears the flag on 1 and 2.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes for " + path);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        CloseDescriptor(out[0]);
        CloseDescriptor(out[1]);
        throw std::runtime_error("cannot make pipes for " + path);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> argumentTexts = {path};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back(*variable);
    variables.insert(variables.end(), extraVariables.begin(), extraVariables.end());
    std::vector<char*> argv = Pointers(argumentTexts);
    std::vector<char*> envp = Pointers(variables);

    // posix_spawn gives its error number as the result instead of setting errno.
    const int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed just above, so a read here reaches end of file once the
    // child's copies are closed.
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) {
        // Cleared so that the destructor kills and waits for nothing.
        pid_ = 0;
        CloseDescriptor(out_);
        CloseDescriptor(err_);
        throw std::runtime_error("cannot start " + path);
    }
}

ChildProcess::~ChildProcess() {
    // Killed and then waited for, so that no unreaped child remains.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    CloseDescriptor(out_);
    CloseDescriptor(err_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // A line already buffered is handed out without polling, without its newline; text after
        // the last newline stays buffered for the next call or for Finish.
        if (const std::size_t at = outBuffer_.find('\n'); at != std::string::npos) {
            std::string line = outBuffer_.substr(0, at);
            outBuffer_.erase(0, at + 1);
            return line;
        }
        pollfd descriptor{out_, POLLIN, 0};
        const int left = MillisecondsLeft(deadline);
        // A timeout, a poll failure or a closed descriptor ends the call without a line; what was
        // read so far stays buffered.
        if (out_ < 0 || left == 0 || ::poll(&descriptor, 1, left) <= 0)
            return std::nullopt;
        if (!ReadAvailable(out_, outBuffer_))
            return std::nullopt;
    }
}

std::string ChildProcess::ReadErrors(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string text;
    for (;;) {
        pollfd descriptor{err_, POLLIN, 0};
        const int left = MillisecondsLeft(deadline);
        if (err_ < 0 || left == 0 || ::poll(&descriptor, 1, left) <= 0 || !ReadAvailable(err_, text))
            return text;
    }
}

std::string ChildProcess::ReadErrorsUntil(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string read;
    // The whole text read so far is searched, so a match split across chunks is still found; text
    // read past the match is returned as well.
    while (read.find(text) == std::string::npos) {
        pollfd descriptor{err_, POLLIN, 0};
        const int left = MillisecondsLeft(deadline);
        if (err_ < 0 || left == 0 || ::poll(&descriptor, 1, left) <= 0 || !ReadAvailable(err_, read))
            break;
    }
    return read;
}

ProgramRun ChildProcess::Finish(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    ProgramRun run;
    run.out = std::move(outBuffer_);
    // A moved-from string is left in a valid but unspecified state, so it is emptied explicitly.
    outBuffer_.clear();
    int* descriptors[2] = {&out_, &err_};
    std::string* sinks[2] = {&run.out, &run.err};
    for (;;) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const int left = MillisecondsLeft(deadline);
        if ((out_ < 0 && err_ < 0) || left == 0)
            break;
        const int ready = ::poll(fds, 2, left);
        // A poll interrupted by a signal is retried; any other poll error ends the draining.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, whose 0 or error result closes that
            // descriptor; poll ignores negative descriptors.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            if (!ReadAvailable(fds[i].fd, *sinks[i]))
                CloseDescriptor(*descriptors[i]);
        }
    }
    // A program that still holds an output open after the time given is stuck.
    if ((out_ >= 0 || err_ >= 0) && pid_ > 0)
        ::kill(pid_, SIGKILL);
    CloseDescriptor(out_);
    CloseDescriptor(err_);
    run.exitCode = Wait();
    return run;
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

int ChildProcess::Wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    // A program ended by a signal, including the SIGKILL from Finish, gives -1, just as a process
    // that was never started does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& extraVariables, std::chrono::milliseconds timeout) {
    ChildProcess program(path, arguments, extraVariables);
    return program.Finish(timeout);
}

} // namespace zvtest
