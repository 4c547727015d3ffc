#include "hostsim/browser/ChromiumProcess.hpp"

#include "HostTestFixture.hpp"

#include "hostsim/browser/BrowserEngine.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

namespace {

using namespace std::chrono_literals;

class ChromiumProcessTest : public HostTest {
protected:
    // A stand-in for the browser executable: a script with the given body.
    std::string Script(const std::string& name, const std::string& body) {
        const auto path = scratch.Path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
        return path.string();
    }
};

// Each way a browser can fail to start ends within its time limit with a failure that says why.
TEST_F(ChromiumProcessTest, ABrowserThatCannotStartFailsWithinItsTimeLimit) {
    struct Case {
        const char* what;
        std::string executable;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", (scratch.Path() / "no-such-browser").string(), "cannot start"},
        {"ends at once", Script("ends", "echo broken >&2; exit 3"),
         "the browser ended while starting: broken"},
        {"never listens", Script("silent", "exec sleep 30"),
         "the browser did not open its DevTools endpoint in time"},
    };
    for (const auto& c : cases) {
        hostsim::ChromiumLaunch launch;
        launch.executable = c.executable;
        launch.startLimit = 500ms;
        const auto start = std::chrono::steady_clock::now();
        try {
            hostsim::ChromiumProcess process(launch);
            ADD_FAILURE() << c.what << ": started";
        } catch (const hostsim::BrowserFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos)
                << c.what << ": " << failure.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what;
    }
}

TEST_F(ChromiumProcessTest, TheHostReportsABrowserThatCannotStartAndGoesOnWithoutPages) {
    hostsim::ChromiumLaunch launch;
    launch.executable = Script("ends", "exit 1");
    launch.startLimit = 500ms;
    std::string error;
    EXPECT_FALSE(host->StartBrowser(launch, &error));
    EXPECT_FALSE(host->Windows().HasBrowser());
    ASSERT_EQ(host->Outputs().Reports().size(), 1u);
    EXPECT_EQ(host->Outputs().Reports()[0].text, "The browser could not start: " + error);
    EXPECT_TRUE(host->Outputs().Reports()[0].alert);
}

// A browser that says it listens on a port where nothing does: the host's start fails at once.
TEST_F(ChromiumProcessTest, AnEndpointThatRefusesTheConnectionFailsTheStart) {
    hostsim::ChromiumLaunch launch;
    launch.executable = Script("refusing", R"(for argument in "$@"; do
  case "$argument" in --user-data-dir=*) folder="${argument#--user-data-dir=}";; esac
done
printf '1\n/devtools/browser/none\n' > "$folder/DevToolsActivePort"
exec sleep 30)");
    launch.startLimit = 2s;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(host->StartBrowser(launch, &error));
    EXPECT_NE(error.find("cannot connect to the browser's DevTools endpoint"), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

} // namespace
