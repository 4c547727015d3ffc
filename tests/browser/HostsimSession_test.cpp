// The hostsim program's session with its browser: a script answers a modal dialog's page while the dialog
// runs its loop, and drives a page that the add-on had the shell open in the system browser.

#include "hostsim/ScratchFolder.hpp"
#include "standin/StandinService.hpp"
#include "testing/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

} // namespace
