/*
 * These tests check that UndoHistory groups recorded restore actions into named steps between
 * Begin and Commit. Undo reverts only the newest committed step, running its actions newest first,
 * and refuses while a step is open. A change recorded outside a step, or inside an abandoned step,
 * leaves no step behind.
 */
#include "hostsim/project/UndoHistory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hostsim::UndoHistory;

namespace {

TEST(UndoHistoryTest, UndoTakesBackTheNewestStepNewestChangeFirst) {
    UndoHistory history;
    std::string project = "a";
    // Each change appends to the project and records a restore to the text it had before, captured
    // by value, so each action restores its own snapshot.
    const auto change = [&](const std::string& added) {
        const std::string before = project;
        project += added;
        history.Record([&project, before] { project = before; });
    };
    change("-outside");
    ASSERT_TRUE(history.Begin("first"));
    change("b");
    history.Commit();
    ASSERT_TRUE(history.Begin("second"));
    change("c");
    change("d");
    history.Commit();

    ASSERT_EQ(2u, history.Steps().size());
    EXPECT_EQ("second", history.Steps().back().name);
    // Undoing "second" runs d's restore and then c's: "a-outsidebcd" becomes "a-outsidebc" and
    // then "a-outsideb".
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ("a-outsideb", project);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ("a-outside", project);
    // The change made outside a step is no step of its own.
    EXPECT_FALSE(history.Undo());
    EXPECT_EQ("a-outside", project);
}

TEST(UndoHistoryTest, StepsDoNotNestAndAnAbandonedStepLeavesNothing) {
    UndoHistory history;
    std::vector<int> values{1};
    ASSERT_TRUE(history.Begin("outer"));
    // A Begin made while a step is open returns false and opens nothing.
    EXPECT_FALSE(history.Begin("inner"));
    history.NoteOperation("HostAttributeClassify");
    values.push_back(2);
    history.Record([&] { values.pop_back(); });
    EXPECT_FALSE(history.Undo());
    // Abandon runs the recorded pop_back, so values goes back to {1} and no step is kept.
    history.Abandon();
    EXPECT_EQ(std::vector<int>{1}, values);
    EXPECT_TRUE(history.Steps().empty());
    EXPECT_FALSE(history.InStep());

    // An operation noted outside any step is not carried into the next step's operations.
    history.NoteOperation("HostAttributeCount");
    ASSERT_TRUE(history.Begin("props"));
    history.NoteOperation("HostAttributeClassify");
    history.Commit();
    ASSERT_EQ(1u, history.Steps().size());
    EXPECT_EQ(std::vector<std::string>{"HostAttributeClassify"}, history.Steps()[0].operations);
}

} // namespace
