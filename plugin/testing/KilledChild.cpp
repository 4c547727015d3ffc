/*
 * Runs test work in forked children. RunUntilKilledAt joins the child's standard error to a pipe
 * and scans it for the pause marker of the named step, then kills the child with SIGKILL.
 * StartChild and WaitForChild are used as a pair: the second reaps what the first started and
 * gives its exit code.
 */
#include "testing/KilledChild.hpp"

#include "testing/TestPausePoint.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace zvtest {

KilledChild RunUntilKilledAt(const std::string& step, const std::function<void()>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        throw std::runtime_error("no pipe for the child");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("the child cannot be started");
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::setenv(testPauseVariable, step.c_str(), 1);
        try {
            work();
        } catch (const std::exception& error) {
            const std::string text = std::string("the work threw: ") + error.what() + "\n";
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    KilledChild result;
    const std::string paused = "paused at " + step + "\n";
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.errors.append(buffer, static_cast<std::size_t>(got));
        // The whole text read so far is searched, so a marker split across two reads is still
        // found.
        if (result.errors.find(paused) != std::string::npos) {
            result.stopped = true;
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // Reaping the child, whether killed or ended on its own, leaves no zombie behind; a wait cut
    // short by a signal is retried.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

pid_t StartChild(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("the child cannot be started");
    if (child == 0) {
        int code = 1;
        try {
            code = work();
        } catch (...) {
        }
        ::_exit(code);
    }
    return child;
}

int WaitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace zvtest
