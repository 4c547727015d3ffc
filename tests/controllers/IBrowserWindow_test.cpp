/*
 * Drives the base window class through a concrete test window held only as the interface. It
 * checks that the persistence flag is fixed by the constructor and that no URL-change handler is
 * set by default. It also checks that releasing the last shared holder destroys the concrete
 * window.
 */
#include "controllers/IBrowserWindow.hpp"

#include "TestWindows.hpp"

#include <gtest/gtest.h>

using zorvane::testing::CallLog;
using zorvane::testing::TestWindow;
using zorvane::xdWebEngine::IBrowserWindow;

TEST(IBrowserWindow, PersistenceIsFixedAtConstructionAndNoUrlHandlerIsSet) {
    auto log = std::make_shared<CallLog>();
    for (bool persistent : {true, false}) {
        std::shared_ptr<IBrowserWindow> window = std::make_shared<TestWindow>("w", persistent, log);
        EXPECT_EQ(window->isPersistent(), persistent);
        EXPECT_FALSE(window->urlChangeHandler);
    }
}

TEST(IBrowserWindow, ReleasingTheLastHolderDestroysTheConcreteWindow) {
    auto log = std::make_shared<CallLog>();
    std::shared_ptr<IBrowserWindow> window(new TestWindow("w", false, log));
    window.reset();
    EXPECT_EQ(*log, (CallLog{"w made", "w destroyed"}));
}
