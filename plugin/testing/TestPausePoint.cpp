/*
 * Keeps the single step and action a test has set, guarded by one mutex, and the test PausePoint
 * runs that action before it checks whether to stop.
 */
#include "testing/TestPausePoint.hpp"

#include "services/PausePoint.hpp"

#include <mutex>
#include <utility>

namespace {
std::mutex actionMutex;
std::string actionStep;
std::function<void()> stepAction;
} // namespace

zvtest::ActionAtPausePoint::ActionAtPausePoint(std::string step, std::function<void()> action) {
    std::lock_guard lock(actionMutex);
    actionStep = std::move(step);
    stepAction = std::move(action);
}

zvtest::ActionAtPausePoint::~ActionAtPausePoint() {
    std::lock_guard lock(actionMutex);
    actionStep.clear();
    stepAction = nullptr;
}

void zvtest::RunActionAt(const char* step) {
    std::function<void()> action;
    {
        std::lock_guard lock(actionMutex);
        if (step == nullptr || !stepAction || actionStep != step)
            return;
        // The action is copied and run after the lock is released, so it can itself set or clear
        // an ActionAtPausePoint without deadlocking.
        action = stepAction;
    }
    action();
}

// Replaces the add-on's definition, which never stops.
void PausePoint(const char* step) {
    zvtest::RunActionAt(step);
    zvtest::StopIfAskedAt(step);
}
