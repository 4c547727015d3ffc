#include "services/PostTriggerCommand.hpp"

#include "hostsim/HostTestFixture.hpp"
#include "services/CommandRecorder.hpp"
#include "services/PostRefusalCases.hpp"

#include "services/AddOnIdentity.hpp"
#include "services/GsTimer.hpp"
#include "services/PostedCommandTexts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvane::services::GsTimer;
using zvtest::CommandRecorder;
using zvtest::RanCommand;

// The timer of these tests posts its ticks through the simulated host, whose main loop the test runs; the
// host takes commands only from the add-on's own identity.
class TriggerCommandTest : public HostTest {
protected:
    void SetUp() override {
        CommandRecorder::Clear();
        host->SetAddOnIdentity(ReadAddOnIdentity());
    }
    void TearDown() override {
        // The timer thread calls the host: it ends first.
        timer.reset();
        CommandRecorder::Clear();
    }

    // The ticks' handler: notifies the trigger, as the add-on's handler does once its check has run.
    void HandleTicks() {
        ASSERT_EQ(CommandRecorder::Install(TriggerCommandCode), NoError);
        CommandRecorder::OnRun([this](const RanCommand&) { timer->getTrigger()->Notify(); });
    }

    // Runs the host's main loop until `count` commands have run or the time is up; gives when each ran.
    std::vector<Clock::time_point> RunMainLoopUntil(std::size_t count, std::chrono::milliseconds timeout) {
        std::vector<Clock::time_point> ranAt;
        const auto end = Clock::now() + timeout;
        while (ranAt.size() < count && Clock::now() < end) {
            for (std::size_t ran = host->RunMainLoop(); ran > 0; --ran)
                ranAt.push_back(Clock::now());
            std::this_thread::sleep_for(5ms);
        }
        return ranAt;
    }

    std::unique_ptr<GsTimer> timer = std::make_unique<GsTimer>();
};

TEST_F(TriggerCommandTest, PostsZV02WithTheTriggerToTheAddOnItself) {
    HandleTicks();
    auto trigger = timer->getTrigger();
    PostTriggerCommand(trigger);
    EXPECT_EQ(host->Calls().ArgumentsOf("HostCommandPostToMainLoop"),
              std::vector<std::string>{"ZV02 1 list 1"});
    EXPECT_EQ(host->Calls().ArgumentsOf("HostCommandParamsAppend"),
              std::vector<std::string>{"list 1 Trigger 4"});
    ASSERT_EQ(host->RunMainLoop(), 1u);

    const std::vector<RanCommand> ran = CommandRecorder::Ran();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].name, "Trigger");
    EXPECT_EQ(ran[0].type, 4);
    EXPECT_EQ(ran[0].value, trigger.get());
    EXPECT_TRUE(ran[0].onMainThread);
    // The completion released the list.
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
    EXPECT_TRUE(host->Faults().empty());
}

// A tick that cannot be posted leaves no list behind, and the timer goes on to its next tick, since no
// handler will release it.
class TriggerCommandRefusalThreadedTest : public TriggerCommandTest,
                                          public ::testing::WithParamInterface<zvtest::PostRefusalCase> {};

TEST_P(TriggerCommandRefusalThreadedTest, LeavesNoListAndTheTimerTicksOn) {
    const zvtest::PostRefusalCase& c = GetParam();
    if (c.handlerRegistered)
        HandleTicks();
    if (c.operation != nullptr)
        host->Fail(c.operation, HostErr_Refused);
    timer->Start(PostTriggerCommand, 20ms);

    const auto end = Clock::now() + 5s;
    while (host->Calls().Count("HostCommandParamsNew") < 4 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    timer.reset();
    EXPECT_GE(host->Calls().Count("HostCommandParamsNew"), 4u);
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
    EXPECT_EQ(host->Loop().PendingCount(), 0u);
    EXPECT_EQ(zorvane::services::HeldCommandTextCount(), 0u);
    EXPECT_TRUE(host->Faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, TriggerCommandRefusalThreadedTest, zvtest::PostRefusalCases(),
                         zvtest::PostRefusalCaseName);

TEST_F(TriggerCommandTest, ThreadedTicksReachTheMainThreadEveryIntervalAndWaitForTheirHandler) {
    HandleTicks();
    const auto interval = 200ms;
    timer->Start(PostTriggerCommand, interval);

    // Unhandled, the first tick stays the only one.
    ASSERT_TRUE(host->Loop().WaitForPosted(1, 5s));
    std::this_thread::sleep_for(3 * interval);
    EXPECT_EQ(host->Loop().PostedCount(), 1u);

    const std::vector<Clock::time_point> ranAt = RunMainLoopUntil(4, 10s);
    ASSERT_EQ(ranAt.size(), 4u);
    for (std::size_t i = 1; i < ranAt.size(); ++i)
        EXPECT_GE(ranAt[i] - ranAt[i - 1], interval);
    const std::vector<RanCommand> ran = CommandRecorder::Ran();
    ASSERT_GE(ran.size(), 4u);
    for (const RanCommand& command : ran) {
        EXPECT_EQ(command.name, "Trigger");
        EXPECT_TRUE(command.onMainThread);
    }
    timer.reset();
    host->RunMainLoop();
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
    EXPECT_TRUE(host->Faults().empty());
}

} // namespace
