/*
 * Runs the surface-check timer's thread and the trigger handshake it shares with the main thread.
 * Each turn sleeps, arms the trigger, runs the callback, then waits for Notify before sleeping
 * again. Stop, set under the mutex, ends any sleep or wait so that the destructor can join.
 * getInstance fills the process's one timer in a holder, and releaseInstance empties it.
 */
#include "services/GsTimer.hpp"

#include <boost/chrono/duration.hpp>

#include <utility>

namespace zorvane::services {

SingletonHolder<GsTimer> GsTimer::holder;

bool GsTimerTrigger::Arm() {
    boost::lock_guard<boost::mutex> lock(mutex);
    if (stopped_)
        return false;
    pending_ = true;
    return true;
}

bool GsTimerTrigger::Wait() {
    boost::unique_lock<boost::mutex> lock(mutex);
    condition.wait(lock, [this] { return !pending_ || stopped_; });
    return !stopped_;
}

void GsTimerTrigger::Notify() {
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        pending_ = false;
    }
    condition.notify_all();
}

bool GsTimerTrigger::SleepFor(std::chrono::milliseconds interval) {
    boost::unique_lock<boost::mutex> lock(mutex);
    condition.wait_for(lock, boost::chrono::milliseconds(interval.count()), [this] { return stopped_; });
    return !stopped_;
}

void GsTimerTrigger::Stop() {
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        stopped_ = true;
    }
    condition.notify_all();
}

std::shared_ptr<GsTimer> GsTimer::getInstance() {
    return holder.Get();
}

void GsTimer::releaseInstance() {
    holder.Reset();
}

GsTimer::GsTimer() : trigger(std::make_shared<GsTimerTrigger>()) {}

GsTimer::~GsTimer() {
    // Stopping must come first: a thread in its sleep or its wait would otherwise not return, and
    // the join would hang.
    if (trigger)
        trigger->Stop();
    if (thread && thread->joinable())
        thread->join();
    thread.reset();
    callback = nullptr;
    trigger.reset();
}

void GsTimer::Start(std::function<void(std::shared_ptr<GsTimerTrigger>)> tickCallback, int interval) {
    // The int interval counts seconds, so 5 becomes 5000 milliseconds.
    Start(std::move(tickCallback), std::chrono::seconds(interval));
}

void GsTimer::Start(std::function<void(std::shared_ptr<GsTimerTrigger>)> tickCallback,
                    std::chrono::milliseconds interval) {
    if (thread)
        return;
    callback = std::move(tickCallback);
    // The thread gets its own copies of the callback and the trigger, and once the thread pointer
    // is set here, a second Start returns early.
    thread = std::make_shared<std::thread>(&GsTimer::ThreadLoop, interval, callback, trigger);
}

void GsTimer::ThreadLoop(std::chrono::milliseconds interval,
                         std::function<void(std::shared_ptr<GsTimerTrigger>)> callback,
                         std::shared_ptr<GsTimerTrigger> trigger) {
    // Nothing may leave the thread: a tick that throws counts as a tick whose post failed.
    while (trigger->SleepFor(interval) && trigger->Arm()) {
        try {
            if (callback)
                callback(trigger);
            else
                trigger->Notify();
        } catch (...) {
            // Without this, the Wait below would block until Stop, because no handler would clear
            // the pending mark.
            trigger->Notify();
        }
        if (!trigger->Wait())
            break;
    }
}

} // namespace zorvane::services
