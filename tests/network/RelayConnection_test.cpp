#include "network/RelayConnection.hpp"

#include "hostsim/HostTestFixture.hpp"
#include "network/RelayTestServer.hpp"
#include "services/CommandRecorder.hpp"
#include "services/PostRefusalCases.hpp"

#include "network/HttpsRequest.hpp"
#include "services/AddOnIdentity.hpp"
#include "services/GsTimer.hpp"
#include "services/PostedCommandTexts.hpp"
#include "standin/StandinService.hpp"
#include "testing/Port443Binding.hpp"

#include "InputOutput/FileSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using relaytest::Eventually;
using zvtest::CommandRecorder;
using zvtest::RanCommand;

// The host takes commands only from the add-on's own identity; its main loop runs when the test says so.
class RelayMessageTest : public HostTest {
protected:
    // The recorder's state is reached through static calls, so it is shared across tests; it is
    // cleared on both sides of each test so that commands from an earlier test never count.
    void SetUp() override {
        CommandRecorder::Clear();
        host->SetAddOnIdentity(ReadAddOnIdentity());
    }
    void TearDown() override { CommandRecorder::Clear(); }

    // Calls OnRelayMessage on a thread of its own, as the relay thread does.
    static bool PushFromRelayThread(const std::string& text) {
        bool accepted = false;
        // The lambda writes `accepted` by reference, and join() completes before the read, so the
        // result is seen without further synchronisation.
        std::thread([&] { accepted = OnRelayMessage(GS::UniString(text, GS::CC_System)); }).join();
        return accepted;
    }
};

TEST_F(RelayMessageTest, TwoPushesArriveIntactEachInItsOwnCommandOnTheMainThread) {
    ASSERT_EQ(CommandRecorder::Install(DownloadUrlCommandCode), NoError);
    const std::string first = "https://localhost/api/textures/update/6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5";
    const std::string second =
        "https://localhost/api/textures/update/0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D?x=\xC3\xA9";
    EXPECT_TRUE(PushFromRelayThread(first));
    EXPECT_TRUE(PushFromRelayThread(second));
    // Each push gets its own ZV01 post and its own parameter list, numbered 1 then 2 in push
    // order; the push text does not appear among the appended arguments.
    EXPECT_EQ(host->Calls().ArgumentsOf("HostCommandPostToMainLoop"),
              (std::vector<std::string>{"ZV01 1 list 1", "ZV01 1 list 2"}));
    EXPECT_EQ(host->Calls().ArgumentsOf("HostCommandParamsAppend"),
              (std::vector<std::string>{"list 1 DownloadUrl 4", "list 2 DownloadUrl 4"}));

    // Nothing has run yet: both posts wait until the test pumps the loop, and the returned 2
    // matches the two posts.
    ASSERT_EQ(host->RunMainLoop(), 2u);
    const std::vector<RanCommand> ran = CommandRecorder::Ran();
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].text, first);
    EXPECT_EQ(ran[1].text, second);
    for (const RanCommand& command : ran) {
        EXPECT_EQ(command.name, "DownloadUrl");
        EXPECT_EQ(command.type, 4);
        EXPECT_TRUE(command.onMainThread);
    }
    // Each text went with its command's completion.
    EXPECT_EQ(zorvane::services::HeldCommandTextCount(), 0u);
    // No parameter list outlives its command, and the host recorded no faults.
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
    EXPECT_TRUE(host->Faults().empty());
}

// A push that cannot be posted is not accepted and leaves nothing behind.
class RelayMessageRefusalTest : public RelayMessageTest,
                                public ::testing::WithParamInterface<zvtest::PostRefusalCase> {};

// Each case says whether a handler is installed and which host operation, if any, fails with
// HostErr_Refused; a null operation leaves the handler setting as the only cause.
TEST_P(RelayMessageRefusalTest, IsNotAcceptedAndLeavesNoListOrText) {
    const zvtest::PostRefusalCase& c = GetParam();
    if (c.handlerRegistered) {
        ASSERT_EQ(CommandRecorder::Install(DownloadUrlCommandCode), NoError);
    }
    if (c.operation != nullptr)
        host->Fail(c.operation, HostErr_Refused);
    // The false return goes back to the relay thread; the checks after it require that a list made
    // before the failing step was destroyed and that nothing is left queued or held.
    EXPECT_FALSE(PushFromRelayThread("https://localhost/a"));
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
    EXPECT_EQ(host->Loop().PendingCount(), 0u);
    EXPECT_EQ(zorvane::services::HeldCommandTextCount(), 0u);
    EXPECT_TRUE(host->Faults().empty());
}

// PostRefusalCaseName turns each case into its test name.
INSTANTIATE_TEST_SUITE_P(Refusals, RelayMessageRefusalTest, zvtest::PostRefusalCases(),
                         zvtest::PostRefusalCaseName);

// StartRelay as the menus use it, against the stand-in service on 127.0.0.1:443 (textures, relay and its
// push endpoint), with the settings naming "localhost" as the relay host.
class StartRelayThreadedPort443 : public RelayMessageTest {
protected:
    void SetUp() override {
        RelayMessageTest::SetUp();
        standin::StandinSettings settings;
        ZV_BIND_PORT_443(service = std::make_unique<standin::StandinService>(settings, nullptr));
        zvtest::AddTestRootCertificate(service->CaCertificatePem());
    }
    void TearDown() override {
        // The relay and the timer call the host: both end before it.
        ReleaseRelayConnection();
        zorvane::services::GsTimer::releaseInstance();
        zvtest::ClearTestRootCertificates();
        service.reset();
        RelayMessageTest::TearDown();
    }

    // The settings file as the configuration service reads it on first use.
    void UseRelayHost(const std::string& relayHost) {
        // The file goes under the host's user-settings root; websocketUrl carries the relay host
        // under test, while relayUrl stays fixed.
        const auto folder = host->SpecialLocationRoot(IO::FileSystem::UserSettings) / "Veltrano" / "Archicad";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settingsv11.json")
            << R"({"language":"nl-BE","relayUrl":"https://localhost/relay/","websocketUrl":")" << relayHost
            << R"(","languages":[]})";
    }

    RelayRegisteredHandler Recorder() {
        // The callback records the app id and whether it ran on the thread that built the fixture.
        // The mutex is needed because the relay thread may call it while the test reads
        // OpenedPages.
        return [this](API_Guid appId) {
            std::lock_guard lock(mutex);
            opened.push_back({appId, std::this_thread::get_id() == mainThread});
        };
    }
    struct Opened {
        API_Guid appId;
        bool onMainThread;
        bool operator==(const Opened&) const = default;
    };
    std::vector<Opened> OpenedPages() {
        std::lock_guard lock(mutex);
        return opened;
    }
    // at(0) throws until the relay has registered an app id, so callers wait for an opened page
    // first.
    std::string AppIdOnRelay() { return service->Relay().Record().appIds.at(0); }
    // The push endpoint, as the texture generator calls it.
    int PushOverHttps(const std::string& appId, const std::string& text) {
        // Only the HTTP status is returned. A 404 in a later test shows that the hub no longer
        // accepts pushes for an app id whose connection has closed.
        return HttpsRequest("localhost", std::string(standin::RelayHub::pushPath) + appId, "443", 11)
            .Post(text)
            .status;
    }
    // Runs the main loop until `count` commands have run in all.
    bool RunMainLoopUntil(std::size_t count) {
        // Eventually retries the lambda; each try pumps the loop once more, because pushes may
        // still be in flight when it starts.
        return Eventually([&] {
            host->RunMainLoop();
            return CommandRecorder::Ran().size() >= count;
        });
    }
    std::vector<std::string> Replies() {
        std::vector<std::string> replies;
        // The record holds both directions of traffic; only messages not sent by the relay are
        // kept, in their order, and these are the add-on's replies.
        for (const auto& message : service->Relay().Record().messages)
            if (!message.fromRelay)
                replies.push_back(message.text);
        return replies;
    }

    // Captured when the fixture is built on the test thread, which plays the main thread in these
    // tests.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<Opened> opened;
    std::unique_ptr<standin::StandinService> service;
};

TEST_F(StartRelayThreadedPort443, APushedAddressArrivesOnTheMainThreadAsZV01) {
    ASSERT_EQ(CommandRecorder::Install(DownloadUrlCommandCode), NoError);
    UseRelayHost("localhost");
    StartRelay(Recorder());
    // The first StartRelay opens the page from the relay thread after registration, so the test
    // waits for it; onMainThread is false for that first page.
    ASSERT_TRUE(Eventually([this] { return !OpenedPages().empty(); }));
    const API_Guid appId = GSGuid2APIGuid(GS::Guid(AppIdOnRelay().c_str()));
    EXPECT_EQ(OpenedPages(), (std::vector<Opened>{{appId, false}}));

    // A later menu use opens its page at once, on the calling thread, with the same id.
    StartRelay(Recorder());
    // Checked without waiting: the second page is opened before StartRelay returns.
    EXPECT_EQ(OpenedPages(), (std::vector<Opened>{{appId, false}, {appId, true}}));

    // Two pushes before the main loop runs: both arrive intact, each in its own command.
    const std::string first =
        standin::StandinService::DownloadAddress(service->Catalogue().Textures()[0].textureId);
    const std::string second = "https://localhost/api/textures/update/second";
    ASSERT_EQ(PushOverHttps(AppIdOnRelay(), first), 200);
    ASSERT_EQ(PushOverHttps(AppIdOnRelay(), second), 200);
    // Six messages: the app id and the Registration reply, then each of the two pushes with its
    // reply.
    ASSERT_TRUE(service->Relay().WaitUntil([](const auto& r) { return r.messages.size() >= 6; }, 10s));
    ASSERT_TRUE(RunMainLoopUntil(2));
    const std::vector<RanCommand> ran = CommandRecorder::Ran();
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].name, "DownloadUrl");
    EXPECT_EQ(ran[0].text, first);
    EXPECT_EQ(ran[1].text, second);
    EXPECT_TRUE(ran[0].onMainThread && ran[1].onMainThread);
    // The replies were all in before the main loop ran, so Success true reports an accepted post,
    // not a finished command.
    EXPECT_EQ(Replies(), (std::vector<std::string>{R"({"Success":true,"AppId":")" + AppIdOnRelay() + R"("})",
                                                   R"({"Success":true})", R"({"Success":true})"}));
    EXPECT_EQ(zorvane::services::HeldCommandTextCount(), 0u);
    EXPECT_TRUE(host->Faults().empty());
}

// Four messages are the app id, the Registration, the push and its reply.
TEST_F(StartRelayThreadedPort443, AnAddressTheHostRefusesIsAnsweredWithSuccessFalse) {
    // No handler for ZV01: the host refuses the post.
    UseRelayHost("localhost");
    StartRelay(Recorder());
    ASSERT_TRUE(Eventually([this] { return !OpenedPages().empty(); }));
    ASSERT_EQ(PushOverHttps(AppIdOnRelay(), "https://localhost/a"), 200);
    ASSERT_TRUE(service->Relay().WaitUntil([](const auto& r) { return r.messages.size() >= 4; }, 10s));
    EXPECT_EQ(Replies().back(), R"({"Success":false})");
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
}

TEST_F(StartRelayThreadedPort443, AfterTheRelayHasClosedLaterUsesGetTheOldAppId) {
    // With CloseAfterRegistration the relay ends the connection right after registering. The
    // add-on must keep the id for later menu uses, and the hub then answers pushes with 404.
    service->Relay().SetConduct(standin::RelayConduct::CloseAfterRegistration);
    UseRelayHost("localhost");
    StartRelay(Recorder());
    ASSERT_TRUE(service->Relay().WaitUntil([](const auto& r) { return r.closedConnections == 1; }, 10s));
    ASSERT_TRUE(Eventually([this] { return !OpenedPages().empty(); }));
    const API_Guid appId = GSGuid2APIGuid(GS::Guid(AppIdOnRelay().c_str()));
    StartRelay(Recorder());
    EXPECT_EQ(OpenedPages(), (std::vector<Opened>{{appId, false}, {appId, true}}));
    // No second connection was made.
    EXPECT_EQ(service->Relay().Record().handshakes.size(), 1u);
    EXPECT_EQ(PushOverHttps(AppIdOnRelay(), "https://localhost/a"), 404);
}

// The .invalid top-level name never resolves, so no handshake happens. The sleep gives the relay
// thread time to fail, and the second StartRelay still opens nothing because no id ever came.
TEST_F(StartRelayThreadedPort443, AnUnreachableRelayHostOpensNoPage) {
    UseRelayHost("relay.invalid");
    StartRelay(Recorder());
    std::this_thread::sleep_for(500ms);
    StartRelay(Recorder());
    EXPECT_TRUE(OpenedPages().empty());
    EXPECT_TRUE(service->Relay().Record().handshakes.empty());
    const auto started = std::chrono::steady_clock::now();
    ReleaseRelayConnection();
    // Releasing a relay that failed to connect must return in under a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(StartRelayThreadedPort443, TheFirstUseStartsTheSurfaceCheckWhoseFirstTickComesAfterFiveSeconds) {
    ASSERT_EQ(CommandRecorder::Install(FourCharCode("ZV02")), NoError);
    // When the ZV02 command runs, it notifies the timer's trigger; the command it runs is recorded
    // under the name Trigger.
    CommandRecorder::OnRun(
        [](const RanCommand&) { zorvane::services::GsTimer::getInstance()->getTrigger()->Notify(); });
    UseRelayHost("localhost");
    const auto started = std::chrono::steady_clock::now();
    StartRelay(Recorder());
    // The first tick is posted no earlier than 4.5 s, and within 5 s after that; the elapsed time
    // must then be at least 5 s.
    EXPECT_FALSE(host->Loop().WaitForPosted(1, 4500ms));
    ASSERT_TRUE(host->Loop().WaitForPosted(1, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_TRUE(RunMainLoopUntil(1));
    EXPECT_EQ(CommandRecorder::Ran()[0].name, "Trigger");
    EXPECT_TRUE(CommandRecorder::Ran()[0].onMainThread);
}

} // namespace
