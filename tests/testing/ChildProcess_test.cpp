/*
 * Tests the test helper that runs a shell as a child process: gathering stdout, stderr and the
 * exit code, adding environment variables, killing on timeout, reading lines with timeouts,
 * signalling, and failing to start. The cases fix the conventions callers rely on: -1 for a killed
 * or signalled program, and a final unterminated line that ReadLine never gives. They also show
 * that Finish returns only the output not yet taken by ReadLine.
 */
#include "testing/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using zvtest::ChildProcess;
using zvtest::ProgramRun;

const std::string shell = "/bin/sh";

TEST(ChildProcess, GathersBothOutputsAndTheExitCodeWithTheExtraVariableBesideTheInheritedOnes) {
    ::setenv("ZV_CHILD_INHERITED", "kept", 1);
    const ProgramRun run = zvtest::RunProgram(
        shell,
        {"-c", R"(printf '%s|%s\n' "$ZV_CHILD_EXTRA" "$ZV_CHILD_INHERITED"; printf 'oops' >&2; exit 3)"},
        {"ZV_CHILD_EXTRA=given"}, 20s);
    ::unsetenv("ZV_CHILD_INHERITED");

    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "given|kept\n");
    EXPECT_EQ(run.err, "oops");
}

TEST(ChildProcess, AProgramThatHoldsItsOutputOpenPastTheTimeIsKilled) {
    const auto start = std::chrono::steady_clock::now();
    // exec makes sleep take over the shell's output, so the output stays open for 30 s and only
    // the 300 ms limit ends the run.
    const ProgramRun run = zvtest::RunProgram(shell, {"-c", "echo started; exec sleep 30"}, {}, 300ms);

    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.out, "started\n");
    // Finishing well under the sleep's 30 s shows the program was killed rather than waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ChildProcess, ReadsLinesInTurnAndFinishGivesWhatWasReadButNotYetGiven) {
    ChildProcess program(shell, {"-c", R"(printf 'one\ntwo\nthree')"});

    EXPECT_EQ(program.ReadLine(), "one");
    const ProgramRun run = program.Finish(20s);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "two\nthree");
    // After Finish the output has been used up, so even a short wait gives nothing.
    EXPECT_EQ(program.ReadLine(1ms), std::nullopt);
}

TEST(ChildProcess, ReadLineGivesNothingWhenNoLineComesInTimeOrTheOutputEnds) {
    ChildProcess silent(shell, {"-c", "exec sleep 30"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.ReadLine(200ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    ChildProcess unterminated(shell, {"-c", "printf 'no line break'"});
    // A final line without a line break is never given as a line; the program still exits with 0.
    EXPECT_EQ(unterminated.ReadLine(), std::nullopt);
    EXPECT_EQ(unterminated.Wait(), 0);
}

TEST(ChildProcess, ASignalEndsTheProgramAndWaitSaysSo) {
    ChildProcess program(shell, {"-c", "echo 'to stderr' >&2; echo ready; exec sleep 30"});
    ASSERT_EQ(program.ReadLine(), "ready");

    program.Signal(SIGTERM);
    // A program ended by a signal reports -1, not an exit status.
    EXPECT_EQ(program.Wait(), -1);
    EXPECT_EQ(program.ReadErrors(), "to stderr\n");
}

TEST(ChildProcess, AProgramThatCannotBeStartedIsAnError) {
    try {
        ChildProcess program("zv-no-such-program", {});
        FAIL() << "started";
    } catch (const std::runtime_error& error) {
        // The message names the program that could not be started.
        EXPECT_STREQ(error.what(), "cannot start zv-no-such-program");
    }
}

} // namespace
