/*
 * Tests classification systems and items. An added system gets a GUID and is found again either by
 * that GUID alone or by its exact name and version. Items are added under a system, optionally
 * under a parent item. The fourth AddItem argument names a sibling, under the same parent, that
 * the new item is placed before. A wished item GUID is kept only when no other item holds it. One
 * undo step removes every system and item added in it.
 */
#include "hostsim/project/ClassificationStore.hpp"

#include "HostInterface/HostErrors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hostsim::ClassificationStore;
using hostsim::UndoHistory;

namespace {

HostClassificationSystem System(const char* name, const char* version) {
    HostClassificationSystem system;
    system.name = name;
    system.editionVersion = version;
    system.description = "Extra properties";
    system.editionDate = HostDate{2023, 1, 23};
    return system;
}

// With no GUID given, the store chooses one. The name is the upper-cased id, so a read-back name
// can be told apart from the id.
HostClassificationItem Item(const char* id, API_Guid guid = APINULLGuid) {
    HostClassificationItem item;
    item.guid = guid;
    item.id = id;
    item.name = GS::UniString(id).ToUpperCase();
    return item;
}

// Returns the ids of the items directly under the system, in their stored order.
std::vector<std::string> TopItemIds(const ClassificationStore& store, const API_Guid& system) {
    GS::Array<HostClassificationItem> items;
    EXPECT_EQ(NoError, store.TopItems(&system, &items));
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id.ToUtf8());
    return ids;
}

class ClassificationStoreTest : public ::testing::Test {
protected:
    UndoHistory history;
    ClassificationStore store{history};
};

TEST_F(ClassificationStoreTest, ASystemIsFoundByGuidOrByNameAndVersion) {
    HostClassificationSystem added = System("veltrano", "v1");
    ASSERT_EQ(NoError, store.AddSystem(&added));
    ASSERT_FALSE(added.guid == APINULLGuid);
    HostClassificationSystem other = System("veltrano", "v2");
    ASSERT_EQ(NoError, store.AddSystem(&other));

    struct Case {
        const char* what;
        HostClassificationSystem query;
        GSErrCode expected;
        API_Guid found;
    };
    HostClassificationSystem byGuid;
    byGuid.guid = added.guid;
    // Lookups by name and version, by GUID with no name, with an unknown version, and with a name
    // that differs only in case. The last one fails, so name matching is case-sensitive.
    const Case cases[] = {
        {"name and version", System("veltrano", "v1"), NoError, added.guid},
        {"other version", System("veltrano", "v2"), NoError, other.guid},
        {"guid alone", byGuid, NoError, added.guid},
        {"unknown version", System("veltrano", "v3"), HostErr_NotFound, APINULLGuid},
        {"name in other case", System("Veltrano", "v1"), HostErr_NotFound, APINULLGuid},
    };
    // Each case is copied because ReadSystem writes into the query. A failed lookup must leave the
    // GUID null. A successful one fills the description and the edition date from the stored
    // system.
    for (Case c : cases) {
        EXPECT_EQ(c.expected, store.ReadSystem(&c.query)) << c.what;
        EXPECT_EQ(c.found, c.query.guid) << c.what;
        if (c.expected == NoError) {
            EXPECT_EQ(GS::UniString("Extra properties"), c.query.description) << c.what;
            EXPECT_EQ(2023, c.query.editionDate.year) << c.what;
        }
    }
    HostClassificationSystem twice = System("veltrano", "v1");
    // Adding the same name and version again is refused, and the count stays at 2.
    EXPECT_EQ(HostErr_AlreadyExists, store.AddSystem(&twice));
    EXPECT_EQ(2u, store.Systems().size());
}

TEST_F(ClassificationStoreTest, ItemsStandInTheirOrderUnderTheirParent) {
    HostClassificationSystem system = System("veltrano", "v1");
    ASSERT_EQ(NoError, store.AddSystem(&system));
    HostClassificationItem pavers = Item("straatstenen");
    ASSERT_EQ(NoError, store.AddItem(&pavers, &system.guid, &APINULLGuid, &APINULLGuid));
    HostClassificationItem facade = Item("gevelstenen");
    // Placed before pavers, so "gevelstenen" lists first.
    ASSERT_EQ(NoError, store.AddItem(&facade, &system.guid, &APINULLGuid, &pavers.guid));
    HostClassificationItem child = Item("rood");
    ASSERT_EQ(NoError, store.AddItem(&child, &system.guid, &facade.guid, &APINULLGuid));
    EXPECT_EQ((std::vector<std::string>{"gevelstenen", "straatstenen"}), TopItemIds(store, system.guid));

    HostClassificationItem read;
    read.guid = child.guid;
    ASSERT_EQ(NoError, store.ReadItem(&read));
    EXPECT_EQ(GS::UniString("ROOD"), read.name);

    // A GUID that the store never issued.
    const API_Guid unknown = GSGuid2APIGuid(GS::Guid("{DC7253AD-E5ED-4C45-9B56-6BBAAB5BFF8D}"));
    HostClassificationItem orphan = Item("x");
    // Three refusals: an unknown system, an unknown parent, and a sibling that is not under the
    // given parent, since child sits under facade and not at the top.
    EXPECT_EQ(HostErr_NotFound, store.AddItem(&orphan, &unknown, &APINULLGuid, &APINULLGuid));
    EXPECT_EQ(HostErr_NotFound, store.AddItem(&orphan, &system.guid, &unknown, &APINULLGuid));
    EXPECT_EQ(HostErr_NotFound, store.AddItem(&orphan, &system.guid, &APINULLGuid, &child.guid));
    read.guid = unknown;
    EXPECT_EQ(HostErr_NotFound, store.ReadItem(&read));
}

TEST_F(ClassificationStoreTest, AWishedGuidIsKeptWhenFreeAndReplacedWhenTaken) {
    HostClassificationSystem system = System("veltrano", "v1");
    ASSERT_EQ(NoError, store.AddSystem(&system));
    const API_Guid wished = GSGuid2APIGuid(GS::Guid("{194B39FF-0ABD-480C-98A8-B649256458CE}"));
    HostClassificationItem first = Item("a", wished);
    // The wished GUID is free, so it is kept. The second item asks for the same one and gets a
    // fresh, non-null GUID instead.
    ASSERT_EQ(NoError, store.AddItem(&first, &system.guid, &APINULLGuid, &APINULLGuid));
    EXPECT_EQ(wished, first.guid);
    HostClassificationItem second = Item("b", wished);
    ASSERT_EQ(NoError, store.AddItem(&second, &system.guid, &APINULLGuid, &APINULLGuid));
    EXPECT_FALSE(second.guid == wished);
    EXPECT_FALSE(second.guid == APINULLGuid);
}

TEST_F(ClassificationStoreTest, UndoRemovesWhatTheStepAdded) {
    HostClassificationSystem kept = System("kept", "v1");
    ASSERT_EQ(NoError, store.AddSystem(&kept));
    ASSERT_TRUE(history.Begin("props"));
    HostClassificationSystem system = System("veltrano", "v1");
    ASSERT_EQ(NoError, store.AddSystem(&system));
    HostClassificationItem item = Item("gevelstenen");
    ASSERT_EQ(NoError, store.AddItem(&item, &system.guid, &APINULLGuid, &APINULLGuid));
    HostClassificationItem keptItem = Item("k");
    // Added in the step to a system that survives the undo, to show that the item still goes.
    ASSERT_EQ(NoError, store.AddItem(&keptItem, &kept.guid, &APINULLGuid, &APINULLGuid));
    history.Commit();
    ASSERT_TRUE(history.Undo());
    ASSERT_EQ(1u, store.Systems().size());
    EXPECT_EQ(kept.guid, store.Systems()[0].guid);
    EXPECT_TRUE(store.Items().empty());
}

} // namespace
