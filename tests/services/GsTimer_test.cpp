/*
 * Tests GsTimer's worker thread, which calls the callback one interval after start and after each
 * handled tick, through a Ticks recorder that logs each call's time and trigger. A tick stays
 * pending until someone calls Notify on the shared trigger: only then does the next interval
 * begin, and a Notify before any tick releases nothing. The tests also check that a throwing
 * callback does not stop the thread, that a second Start is ignored, that destruction stops and
 * joins the thread promptly from either wait, and that the process-wide instance stays the same
 * until it is released.
 */
#include "services/GsTimer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zorvane::services::GsTimer;
using zorvane::services::GsTimerTrigger;

// What a timer's callback saw: when each tick came, and the trigger it was handed. What the callback does
// with a tick is up to the test: leave it pending (a command the main thread has not run yet) or notify at
// once (a handler that ran before the timer thread began to wait).
class Ticks {
public:
    enum class Answer { LeavePending, NotifyAtOnce, Throw };

    explicit Ticks(Answer answer) : answer_(answer) {}

    std::function<void(std::shared_ptr<GsTimerTrigger>)> Callback() {
        // The time and trigger are stored under the lock and the waiters are woken after it is
        // released; only then does the answer run, so a throw still leaves the tick recorded.
        return [this](std::shared_ptr<GsTimerTrigger> trigger) {
            {
                std::lock_guard lock(mutex_);
                times_.push_back(Clock::now());
                trigger_ = trigger;
            }
            changed_.notify_all();
            if (answer_ == Answer::NotifyAtOnce)
                trigger->Notify();
            else if (answer_ == Answer::Throw)
                throw std::runtime_error("tick failed");
        };
    }

    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The predicate makes the wait return only once enough ticks are logged, and false on
        // timeout.
        return changed_.wait_for(lock, timeout, [&] { return times_.size() >= count; });
    }
    std::vector<Clock::time_point> Times() {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::size_t Count() { return Times().size(); }
    std::shared_ptr<GsTimerTrigger> Trigger() {
        std::lock_guard lock(mutex_);
        return trigger_;
    }

private:
    const Answer answer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> times_;
    std::shared_ptr<GsTimerTrigger> trigger_;
};

// How long the destructor took to stop and join the thread.
std::chrono::milliseconds TimeToEnd(std::unique_ptr<GsTimer>& timer) {
    const auto start = Clock::now();
    // Resetting the pointer runs the destructor, which must stop and join the thread before the
    // time is taken.
    timer.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(GsTimerThreaded, TheFirstTickComesOneIntervalAfterStart) {
    Ticks ticks(Ticks::Answer::LeavePending);
    auto timer = std::make_unique<GsTimer>();
    const auto started = Clock::now();
    timer->Start(ticks.Callback(), 400ms);
    // With a 400 ms interval nothing may arrive within 300 ms, and the first tick must be at least
    // 400 ms after Start.
    EXPECT_FALSE(ticks.WaitFor(1, 300ms));
    ASSERT_TRUE(ticks.WaitFor(1, 5s));
    EXPECT_GE(ticks.Times()[0] - started, 400ms);
    EXPECT_EQ(ticks.Trigger(), timer->getTrigger());
}

TEST(GsTimerThreaded, NoSecondTickWhileTheFirstIsUnhandledAndTheNextOneIntervalAfterTheHandler) {
    Ticks ticks(Ticks::Answer::LeavePending);
    auto timer = std::make_unique<GsTimer>();
    timer->Start(ticks.Callback(), 50ms);
    ASSERT_TRUE(ticks.WaitFor(1, 5s));
    // Twelve intervals pass with the tick still pending, and no second tick may come.
    EXPECT_FALSE(ticks.WaitFor(2, 600ms));

    const auto handled = Clock::now();
    timer->getTrigger()->Notify();
    ASSERT_TRUE(ticks.WaitFor(2, 5s));
    // The next interval is counted from the Notify, not from the first tick.
    EXPECT_GE(ticks.Times()[1] - handled, 50ms);
}

TEST(GsTimerThreaded, AHandlerThatRunsBeforeTheWaitBeginsIsNotLost) {
    Ticks ticks(Ticks::Answer::NotifyAtOnce);
    auto timer = std::make_unique<GsTimer>();
    timer->Start(ticks.Callback(), 20ms);
    // The callback notifies before the thread begins to wait, and five ticks prove that such an
    // early notification is not lost.
    EXPECT_TRUE(ticks.WaitFor(5, 5s));
}

TEST(GsTimerThreaded, ANotificationWithoutAPendingTickReleasesNoLaterTick) {
    Ticks ticks(Ticks::Answer::LeavePending);
    auto timer = std::make_unique<GsTimer>();
    timer->Start(ticks.Callback(), 300ms);
    // Before the first tick: there is nothing to release yet, so the first tick must still be handled.
    timer->getTrigger()->Notify();
    ASSERT_TRUE(ticks.WaitFor(1, 5s));
    EXPECT_FALSE(ticks.WaitFor(2, 800ms));
}

TEST(GsTimerThreaded, ATickThatThrowsIsFollowedByTheNext) {
    Ticks ticks(Ticks::Answer::Throw);
    auto timer = std::make_unique<GsTimer>();
    timer->Start(ticks.Callback(), 20ms);
    // Three ticks show that the exception did not end the thread.
    EXPECT_TRUE(ticks.WaitFor(3, 5s));
}

TEST(GsTimerThreaded, ASecondStartLeavesTheRunningThreadAsItIs) {
    Ticks first(Ticks::Answer::NotifyAtOnce);
    Ticks second(Ticks::Answer::NotifyAtOnce);
    auto timer = std::make_unique<GsTimer>();
    timer->Start(first.Callback(), 20ms);
    // The second call neither replaces the callback nor starts a second thread.
    timer->Start(second.Callback(), 20ms);
    EXPECT_TRUE(first.WaitFor(3, 5s));
    EXPECT_EQ(second.Count(), 0u);
}

// A stop ends the thread promptly wherever it is, and no tick follows it.
struct StopCase {
    const char* name;
    std::chrono::milliseconds interval;
    std::size_t ticksBeforeStop;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class GsTimerStopThreaded : public ::testing::TestWithParam<StopCase> {};

TEST_P(GsTimerStopThreaded, EndsTheThreadWithinASecondWithoutAFurtherTick) {
    const StopCase& c = GetParam();
    Ticks ticks(Ticks::Answer::LeavePending);
    auto timer = std::make_unique<GsTimer>();
    timer->Start(ticks.Callback(), c.interval);
    ASSERT_TRUE(ticks.WaitFor(c.ticksBeforeStop, 5s));
    EXPECT_LT(TimeToEnd(timer), 1s);
    EXPECT_EQ(ticks.Count(), c.ticksBeforeStop);
}

// One case stops during an hour-long sleep with no tick yet; the other stops with one tick
// pending.
INSTANTIATE_TEST_SUITE_P(States, GsTimerStopThreaded,
                         ::testing::Values(StopCase{"DuringTheSleep", std::chrono::hours(1), 0},
                                           StopCase{"WhileWaitingForTheHandler", 20ms, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GsTimer, TheProcessHasOneTimerUntilItIsReleased) {
    const auto first = GsTimer::getInstance();
    EXPECT_EQ(GsTimer::getInstance(), first);
    GsTimer::releaseInstance();
    // After release the next call builds a new instance.
    EXPECT_NE(GsTimer::getInstance(), first);
    GsTimer::releaseInstance();
}

TEST(GsTimer, ATimerThatNeverStartedEndsAtOnce) {
    auto timer = std::make_unique<GsTimer>();
    EXPECT_NE(timer->getTrigger(), nullptr);
    // A timer whose thread never ran still has a trigger and is destroyed within 100 ms.
    EXPECT_LT(TimeToEnd(timer), 100ms);
}

} // namespace
