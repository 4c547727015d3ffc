#pragma once

#include "services/SingletonHolder.hpp"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace zorvane::services {

// The handshake between the timer thread and the host's main thread. Before each tick the timer thread
// marks the tick pending (Arm); the tick's command handler, on the main thread, clears the mark once it has
// run (Notify); the timer thread waits for that (Wait). The mark is kept under the mutex, so a notification
// that comes before the wait is not lost, and a spurious wake-up of the condition counts for nothing. Stop
// ends every wait at once, for good.
class GsTimerTrigger {
public:
    // Marks a tick pending. False, with nothing marked, once the trigger is stopped.
    bool Arm();
    // Waits until no tick is pending or the trigger is stopped. False when stopped.
    bool Wait();
    // The tick's handler has run: clears the pending mark and wakes the waiter. Nothing when no tick is
    // pending.
    void Notify();

    // Sleeps for interval unless the trigger is stopped first. False when stopped.
    bool SleepFor(std::chrono::milliseconds interval);
    // Ends every sleep and wait, now and later.
    void Stop();

private:
    boost::mutex mutex;
    boost::condition_variable condition;
    bool pending_ = false;
    bool stopped_ = false;
};

// The surface-check timer: a thread of its own that, every interval, calls the callback (which posts the
// check's command to the host's main loop) and then waits until the command's handler has notified the
// trigger. So at most one tick is pending, and each interval counts from the end of the previous check.
//
// getInstance, Start and getTrigger run on the host's main thread; the destructor runs where the timer's
// last holder lets go of it (the module's unload for the process's one timer). It stops the thread wherever
// it is, in its sleep or its wait, and joins it; no tick is posted after that.
class GsTimer {
public:
    // The process's one timer, made on first use.
    static std::shared_ptr<GsTimer> getInstance();
    // Lets go of the process's one timer, as unloading the module does: once no caller holds it any more,
    // its thread is stopped and joined.
    static void releaseInstance();

    // The add-on uses getInstance; a timer of its own lets a caller (a test) run one and end it.
    GsTimer();
    ~GsTimer();
    GsTimer(const GsTimer&) = delete;
    GsTimer& operator=(const GsTimer&) = delete;

    // Starts the thread; the first tick comes one interval later. A timer whose thread runs already keeps
    // running as it is and ignores the call.
    void Start(std::function<void(std::shared_ptr<GsTimerTrigger>)> callback, int interval);
    void Start(std::function<void(std::shared_ptr<GsTimerTrigger>)> callback,
               std::chrono::milliseconds interval);

    std::shared_ptr<GsTimerTrigger> getTrigger() const { return trigger; }

private:
    // The thread's procedure; it works on its own copies and touches nothing else of the timer.
    static void ThreadLoop(std::chrono::milliseconds interval,
                           std::function<void(std::shared_ptr<GsTimerTrigger>)> callback,
                           std::shared_ptr<GsTimerTrigger> trigger);

    std::shared_ptr<GsTimerTrigger> trigger;
    std::function<void(std::shared_ptr<GsTimerTrigger>)> callback;
    std::shared_ptr<std::thread> thread;

    static SingletonHolder<GsTimer> holder;
};

// The interval of the add-on's surface check.
inline constexpr int surfaceCheckIntervalSeconds = 5;

} // namespace zorvane::services
