// The hostsim program's session with its browser: a script answers a modal dialog's page while the dialog
// runs its loop, and drives a page that the add-on had the shell open in the system browser.

#include "hostsim/ScratchFolder.hpp"
#include "standin/StandinService.hpp"
#include "testing/ChildProcess.hpp"
#include "testing/LiveProcesses.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class HostsimSessionBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::StandinSettings settings;
        settings.port = 0;
        service = std::make_unique<standin::StandinService>(settings, [](const std::string&) {});
        std::ofstream(scratch.Path() / "ca.pem") << service->CaCertificatePem();
    }

    zvtest::ProgramRun RunSession(const std::string& script) {
        const fs::path file = scratch.Path() / "script.txt";
        std::ofstream(file) << script;
        return zvtest::RunProgram(HOSTSIM_PATH,
                                  {"session", "--root", (scratch.Path() / "root").string(), "--script",
                                   file.string(), "--browser", "--ca-file",
                                   (scratch.Path() / "ca.pem").string(), "--pages-port",
                                   std::to_string(service->Port())},
                                  {}, 200s);
    }
    // A machine without a browser only says why it did not run the test; CI must run it.
    bool NoBrowser(const zvtest::ProgramRun& run) {
        if (run.out.rfind("session failed: the browser could not start", 0) != 0)
            return false;
        if (std::getenv("CI") != nullptr)
            ADD_FAILURE() << run.out;
        return true;
    }

    hostsim::ScratchFolder scratch;
    std::unique_ptr<standin::StandinService> service;
};

TEST_F(HostsimSessionBrowserTest, TheScriptGoesOnInsideTheDialogAndDrivesTheSystemBrowsersPage) {
    const fs::path picture = scratch.Path() / "shell.png";
    const std::string script = std::string("addon load ") + PAGEADDON_MODULE_PATH + R"(
menu 32600
wait page /data-consent
page eval /data-consent document.getElementById('accept') !== null
page fill /data-consent #accept pressed
page eval /data-consent document.getElementById('accept').value
close /data-consent
wait closed /data-consent 5
menu 32610
wait page from=shell
page eval from=shell location.href
screenshot from=shell )" + picture.string() +
                               R"(
addon unload
)";

    const zvtest::ProgramRun run = RunSession(script);
    if (NoBrowser(run))
        GTEST_SKIP() << run.out;

    ASSERT_TRUE(fs::is_regular_file(picture)) << run.out << run.err;
    std::ifstream in(picture, std::ios::binary);
    std::string signature(8, '\0');
    in.read(signature.data(), 8);
    EXPECT_EQ(signature, std::string("\x89PNG\r\n\x1a\n", 8));
    // The dialog's menu command returns only once the dialog has closed, after the commands that ran in it.
    const std::string expected = std::string("> addon load ") + PAGEADDON_MODULE_PATH + R"(
CheckEnvironment: 2
RegisterInterface: 0
Initialize: 0
> menu 32600
> wait page /data-consent
done
> page eval /data-consent document.getElementById('accept') !== null
true
> page fill /data-consent #accept pressed
filled #accept
> page eval /data-consent document.getElementById('accept').value
"pressed"
> close /data-consent
asked to close https://generator.veltrano.example/data-consent
menu 32600: 0
report: the dialog closed with 0
> wait closed /data-consent 5
done
> menu 32610
menu 32610: 0
system browser: opened https://generator.veltrano.example/settings?from=shell
shell: Open https://generator.veltrano.example/settings?from=shell
> wait page from=shell
done
> page eval from=shell location.href
"https://generator.veltrano.example/settings?from=shell"
> screenshot from=shell )" + picture.string() +
                                 "\nsaved " + picture.string() + " (" +
                                 std::to_string(fs::file_size(picture)) +
                                 R"( bytes)
> addon unload
FreeData: 0
threads left: 0
)";
    EXPECT_EQ(run.out, expected) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(HostsimSessionBrowserTest, AFailureInsideTheDialogClosesItAndEndsTheSession) {
    const std::string script = std::string("addon load ") + PAGEADDON_MODULE_PATH + R"(
menu 32600
wait page /data-consent
page click /data-consent #no-such-button
menus
)";

    const zvtest::ProgramRun run = RunSession(script);
    if (NoBrowser(run))
        GTEST_SKIP() << run.out;

    const std::string expected = std::string("> addon load ") + PAGEADDON_MODULE_PATH + R"(
CheckEnvironment: 2
RegisterInterface: 0
Initialize: 0
> menu 32600
> wait page /data-consent
done
> page click /data-consent #no-such-button
session failed at line 4: page click /data-consent #no-such-button: nothing on https://generator.veltrano.example/data-consent matches #no-such-button
menu 32600: 0
report: the dialog closed with 0
)";
    EXPECT_EQ(run.out, expected) << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
}

// The add-on's dialog asks for an unload from inside its modal loop: the host refuses it until the menu
// command that opened the dialog has returned, and unloads then.
TEST_F(HostsimSessionBrowserTest, AnUnloadInsideTheDialogWaitsUntilTheDialogsCommandReturns) {
    const std::string script = std::string("addon load ") + PAGEADDON_MODULE_PATH + R"(
menu 32600
wait page /data-consent
addon unload
close /data-consent
wait closed /data-consent 5
menus
)";

    const zvtest::ProgramRun run = RunSession(script);
    if (NoBrowser(run))
        GTEST_SKIP() << run.out;

    const std::string expected = std::string("> addon load ") + PAGEADDON_MODULE_PATH + R"(
CheckEnvironment: 2
RegisterInterface: 0
Initialize: 0
> menu 32600
> wait page /data-consent
done
> addon unload
unload refused, still running: the add-on's menu handler for 32600, with the modal loop of the dialog "Page dialog"; it unloads once that has returned
> close /data-consent
asked to close https://generator.veltrano.example/data-consent
menu 32600: 0
the add-on's code has returned: unloaded
FreeData: 0
threads left: 0
report: the dialog closed with 0
> wait closed /data-consent 5
done
> menus
)";
    EXPECT_EQ(run.out, expected) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// A wait is satisfied by what the host saw during it: here the page waited for appears in a dialog that a
// posted command opens inside the wait, and has closed again by the time the dialog's loop returns.
TEST_F(HostsimSessionBrowserTest, AWaitIsSatisfiedByAPageThatCameAndWentInsideIt) {
    const std::string script = std::string("addon load ") + PAGEADDON_MODULE_PATH + R"(
menu 32620
wait page /data-consent 20
wait js /data-consent document.readyState === 'complete' 20
close /data-consent
echo after the dialog
)";

    const zvtest::ProgramRun run = RunSession(script);
    if (NoBrowser(run))
        GTEST_SKIP() << run.out;

    const std::string expected = R"(> menu 32620
menu 32620: 0
> wait page /data-consent 20
> wait js /data-consent document.readyState === 'complete' 20
done
> close /data-consent
asked to close https://generator.veltrano.example/data-consent
done
report: the dialog closed with 0
> echo after the dialog
after the dialog
)";
    const auto start = run.out.find("> menu 32620");
    ASSERT_NE(start, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(start), expected) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// The host killed outright: its Chromium, helpers included, and the profile folder go with it. Their keeper
// takes a second or two (it asks the browser to end first); the wait only guards against a browser that
// outlives the host.
TEST_F(HostsimSessionBrowserTest, NoBrowserOutlivesAHostKilledOutright) {
    const fs::path tmp = scratch.Path() / "tmp";
    fs::create_directories(tmp);
    const fs::path file = scratch.Path() / "script.txt";
    std::ofstream(file) << "sleep 120\n";
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    // The host's browser makes its profile folder in the temporary folder that the host inherits.
    setenv("TMPDIR", tmp.c_str(), 1);
    zvtest::ChildProcess program(HOSTSIM_PATH, {"session", "--root", (scratch.Path() / "root").string(),
                                                "--script", file.string(), "--browser", "--pages-port",
                                                std::to_string(service->Port())});
    if (previous != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    const auto line = program.ReadLine(120s);
    if (line && line->rfind("session failed: the browser could not start", 0) == 0) {
        if (std::getenv("CI") != nullptr)
            ADD_FAILURE() << *line;
        GTEST_SKIP() << *line;
    }
    ASSERT_EQ(line, std::optional<std::string>("> sleep 120"));
    // The browser's process groups: those of the processes that name the profile folder.
    std::set<std::string> groups;
    for (const zvtest::LiveProcess& process : zvtest::LiveProcesses()) {
        if (process.commandLine.find(tmp.string()) != std::string::npos)
            groups.insert(process.group);
    }
    ASSERT_FALSE(groups.empty()) << "no browser runs with its profile in " << tmp;

    program.Signal(SIGKILL);
    program.Wait();

    std::vector<std::string> left;
    bool folderLeft = true;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        left.clear();
        for (const zvtest::LiveProcess& process : zvtest::LiveProcesses()) {
            if (groups.contains(process.group) || process.commandLine.find(tmp.string()) != std::string::npos)
                left.push_back(process.pid + " " + process.commandLine.substr(0, 120));
        }
        folderLeft = !fs::is_empty(tmp);
        if (left.empty() && !folderLeft)
            break;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(left, std::vector<std::string>{});
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(tmp))
        entries.push_back(entry.path().filename().string());
    EXPECT_FALSE(folderLeft) << ::testing::PrintToString(entries);
}

} // namespace
