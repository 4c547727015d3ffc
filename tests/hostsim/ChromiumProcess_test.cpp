#include "hostsim/browser/ChromiumProcess.hpp"

#include "HostTestFixture.hpp"

#include "hostsim/browser/BrowserEngine.hpp"
#include "testing/LiveProcesses.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The live processes whose command line mentions the text.
std::vector<std::string> ProcessesMentioning(const std::string& text) {
    std::vector<std::string> found;
    for (const zvtest::LiveProcess& process : zvtest::LiveProcesses()) {
        if (process.commandLine.find(text) != std::string::npos)
            found.push_back(process.pid + ": " + process.commandLine);
    }
    return found;
}

// Environment variables set while the object lives; they have their earlier values, or none, again after it.
class EnvironmentOverride {
public:
    explicit EnvironmentOverride(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* earlier = std::getenv(name.c_str());
            saved_.emplace_back(name,
                                earlier != nullptr ? std::optional<std::string>(earlier) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~EnvironmentOverride() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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

namespace {

// The browser, its helper processes, its profile folder and its temporary folder never outlive the host: not
// when the host ends the browser itself, and not when the host is killed and can do nothing more; also where
// the temporary folder is too long a path for the browser's socket inside the profile folder.
TEST_F(ChromiumProcessTest, TheBrowserAndItsProfileFolderGoWithTheHostEvenWhenItIsKilled) {
    // A browser that opens its endpoint at once and keeps a helper process, both naming the profile folder.
    // It notes the temporary folder it was given.
    const fs::path noted = scratch.Path() / "temporary-folder";
    const std::string browser = Script("browser", R"(for argument in "$@"; do
  case "$argument" in --user-data-dir=*) folder="${argument#--user-data-dir=}";; esac
done
printf '%s' "$TMPDIR" > ')" + noted.string() + R"('
sh -c 'while :; do sleep 1; done' helper "$folder" &
printf '1\n/devtools/browser/none\n' > "$folder/DevToolsActivePort"
while :; do sleep 1; done)");
    struct Case {
        const char* how;
        std::function<void(const hostsim::ChromiumLaunch&)> runHost;
        bool longPath;
    };
    const auto killHost = [](const hostsim::ChromiumLaunch& launch) {
        // The host's process, killed while its browser runs.
        EXPECT_EXIT(
            {
                hostsim::ChromiumProcess process(launch);
                raise(SIGKILL);
            },
            ::testing::KilledBySignal(SIGKILL), "");
    };
    const Case cases[] = {
        {"the host ends the browser",
         [](const hostsim::ChromiumLaunch& launch) {
             hostsim::ChromiumProcess process(launch);
             EXPECT_TRUE(process.Running());
         },
         false},
        {"the host is killed", killHost, false},
        {"the host is killed, with a long temporary path", killHost, true},
    };
    const char* previous = std::getenv("TMPDIR");
    const std::string savedTmp = previous != nullptr ? previous : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const fs::path tmp = scratch.Path() / ("tmp-" + std::to_string(&c - cases) +
                                               (c.longPath ? std::string(70, 'a') : std::string()));
        fs::create_directories(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        hostsim::ChromiumLaunch launch;
        launch.executable = browser;
        launch.startLimit = 10s;
        c.runHost(launch);

        // The keeper takes a second or two (it asks the browser to end first); the wait only guards against
        // a browser that outlives its host.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::vector<std::string> left;
        bool folderLeft = true;
        while (std::chrono::steady_clock::now() < deadline) {
            left = ProcessesMentioning(tmp.string());
            folderLeft = !fs::is_empty(tmp);
            if (left.empty() && !folderLeft)
                break;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_FALSE(folderLeft) << fs::directory_iterator(tmp)->path();
        std::ifstream in(noted);
        const std::string temporary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(temporary.empty());
        // Inside the profile folder, or else a short folder of its own; gone either way.
        EXPECT_EQ(temporary.rfind(tmp.string(), 0) == 0, !c.longPath) << temporary;
        EXPECT_FALSE(fs::exists(temporary)) << temporary;
    }
    if (previous != nullptr)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace

namespace {

// Whatever step of the start fails, the browser, its helpers, the keeper and the folders go at once.
TEST_F(ChromiumProcessTest, AStartThatFailsAtAnyStepReleasesWhatItMade) {
    struct Case {
        const char* what;
        std::string body;
        const char* reason;
    };
    const std::string findFolder = R"(for argument in "$@"; do
  case "$argument" in --user-data-dir=*) folder="${argument#--user-data-dir=}";; esac
done
sh -c 'while :; do sleep 1; done' helper "$folder" &
)";
    const Case cases[] = {
        {"a port that is no number",
         findFolder + "printf 'port\\n/devtools/browser/none\\n' > \"$folder/DevToolsActivePort\"\nwhile :; "
                      "do sleep 1; done",
         "the browser named no port for its DevTools endpoint: \"port\""},
        {"a port out of range",
         findFolder + "printf '70000\\n/devtools/browser/none\\n' > \"$folder/DevToolsActivePort\"\nwhile :; "
                      "do sleep 1; done",
         "the browser named no port"},
        {"the browser ends, its helper stays", findFolder + "exit 4", "the browser ended while starting"},
    };
    const char* previous = std::getenv("TMPDIR");
    const std::string savedTmp = previous != nullptr ? previous : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path tmp = scratch.Path() / ("failing-" + std::to_string(&c - cases));
        fs::create_directories(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        hostsim::ChromiumLaunch launch;
        launch.executable = Script("browser-" + std::to_string(&c - cases), c.body);
        launch.startLimit = 5s;
        try {
            hostsim::ChromiumProcess process(launch);
            ADD_FAILURE() << "started";
        } catch (const hostsim::BrowserFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos) << failure.what();
        }
        // Gone by the time the constructor has thrown: the keeper, the browser and its helper all name the
        // folder.
        EXPECT_EQ(ProcessesMentioning(tmp.string()), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(tmp));
    }
    if (previous != nullptr)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// The keeper of a host that was killed ends the browser's group only while it is still the browser's: a
// group whose leader is now another program (its number given out again) is left alone, and the folder
// still goes.
TEST_F(ChromiumProcessTest, TheKeeperLeavesAloneAGroupThatIsNoLongerTheBrowsers) {
    const fs::path noted = scratch.Path() / "leader";
    const std::string browser = Script("becomes-another", R"(for argument in "$@"; do
  case "$argument" in --user-data-dir=*) folder="${argument#--user-data-dir=}";; esac
done
printf '1\n/devtools/browser/none\n' > "$folder/DevToolsActivePort"
printf '%s' "$$" > ')" + noted.string() + R"('
exec sleep 300)");
    const fs::path tmp = scratch.Path() / "reused";
    fs::create_directories(tmp);
    const char* previous = std::getenv("TMPDIR");
    const std::string savedTmp = previous != nullptr ? previous : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    hostsim::ChromiumLaunch launch;
    launch.executable = browser;
    launch.startLimit = 10s;
    EXPECT_EXIT(
        {
            hostsim::ChromiumProcess process(launch);
            // Until the leader has become the other program.
            for (int i = 0; i < 500; ++i) {
                std::ifstream in(noted);
                std::string pid;
                std::getline(in, pid);
                std::ifstream command("/proc/" + pid + "/cmdline");
                std::string text((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
                if (text.rfind(std::string("sleep\0", 6), 0) == 0)
                    break;
                std::this_thread::sleep_for(10ms);
            }
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    if (previous != nullptr)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    std::ifstream in(noted);
    std::string text;
    std::getline(in, text);
    ASSERT_FALSE(text.empty());
    const pid_t leader = static_cast<pid_t>(std::stol(text));
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!fs::is_empty(tmp) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fs::is_empty(tmp));
    // The keeper gives a group a second to end before it forces it: past that, the other program runs on.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(kill(leader, 0), 0) << "the keeper ended a group that was no longer the browser's";
    kill(leader, SIGKILL);
}

// Chromium and the libraries it loads write nothing into the user's home or XDG folders, nor beside the
// profile folder in the temporary folder: all of it stays in the profile folder and goes with it.
TEST_F(ChromiumProcessTest, TheRealBrowserLeavesNothingOutsideItsProfileFolder) {
    if (hostsim::ChromiumProcess::FindExecutable().empty()) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "no Chromium is installed";
        GTEST_SKIP() << "no Chromium is installed";
    }
    const fs::path home = scratch.Path() / "home";
    const fs::path tmp = scratch.Path() / "tmp";
    fs::create_directories(home);
    fs::create_directories(tmp);
    // Whatever the test's end, a failed assertion too, the tests after it get the environment back.
    const EnvironmentOverride environment({{"HOME", home.string()},
                                           {"TMPDIR", tmp.string()},
                                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                                           {"XDG_CACHE_HOME", (home / ".cache").string()},
                                           {"XDG_DATA_HOME", (home / ".local/share").string()},
                                           {"XDG_STATE_HOME", (home / ".local/state").string()},
                                           {"XDG_RUNTIME_DIR", (home / "run").string()}});
    {
        std::string error;
        hostsim::ChromiumLaunch launch;
        const bool started = host->StartBrowser(launch, &error);
        EXPECT_TRUE(started) << error;
        if (started) {
            auto page = host->Windows().OpenSystemPage("data:text/html,<p>page</p>");
            ASSERT_TRUE(page.has_value());
            host->Windows().PumpUntil(
                [&] {
                    return host->Windows().EvaluatePage(*page, "document.readyState").value_or("") ==
                           "\"complete\"";
                },
                30s);
            EXPECT_TRUE(host->Windows().ScreenshotPage(*page).has_value());
        }
        host.reset();
    }
    std::vector<std::string> left;
    for (const fs::path& folder : {home, tmp}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            left.push_back(entry.path().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

} // namespace
