/*
 * Tests property groups and definitions. Groups get distinct GUIDs even when their names differ
 * only in case. Definitions are added to an existing group and listed per group in the order
 * added. A refused definition gets no GUID and is not stored. One undo step removes the groups and
 * definitions added in it.
 */
#include "hostsim/project/PropertyStore.hpp"

#include "HostInterface/HostErrors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hostsim::PropertyStore;
using hostsim::UndoHistory;

namespace {

HostPropertyGroup Group(const char* name) {
    HostPropertyGroup group;
    group.groupType = HostPropertyGroupType_Custom;
    group.name = name;
    return group;
}

// A custom, single-valued text definition with an empty text default. It is accepted unless a test
// alters it.
HostPropertyDefinition TextDefinition(const API_Guid& group, const char* name, const char* description) {
    HostPropertyDefinition definition;
    definition.definitionType = HostPropertyDefinitionType_Custom;
    definition.groupGuid = group;
    definition.name = name;
    definition.description = description;
    definition.collectionType = HostPropertyCollection_Single;
    definition.valueType = HostPropertyValueType_Text;
    definition.measureType = HostPropertyMeasure_Default;
    definition.defaultValue = HostVariant{HostVariantType_Text, ""};
    return definition;
}

// All definitions here share the name "Label", so their descriptions tell them apart.
std::vector<std::string> Descriptions(const PropertyStore& store, const API_Guid& group) {
    GS::Array<HostPropertyDefinition> definitions;
    EXPECT_EQ(NoError, store.Definitions(&group, &definitions));
    std::vector<std::string> result;
    for (const auto& definition : definitions)
        result.push_back(definition.description.ToUtf8());
    return result;
}

class PropertyStoreTest : public ::testing::Test {
protected:
    UndoHistory history;
    PropertyStore store{history};
};

TEST_F(PropertyStoreTest, DefinitionsAreListedPerGroupInTheOrderAdded) {
    HostPropertyGroup brand = Group("Veltrano");
    HostPropertyGroup other = Group("veltrano");
    ASSERT_EQ(NoError, store.AddGroup(&brand));
    ASSERT_EQ(NoError, store.AddGroup(&other));
    // Names differing only in case form two separate groups.
    ASSERT_FALSE(brand.guid == other.guid);
    for (const char* id : {"KODE1", "KODE2"}) {
        HostPropertyDefinition definition = TextDefinition(brand.guid, "Label", id);
        ASSERT_EQ(NoError, store.AddDefinition(&definition));
        EXPECT_FALSE(definition.guid == APINULLGuid);
    }
    HostPropertyDefinition elsewhere = TextDefinition(other.guid, "Label", "KODE3");
    ASSERT_EQ(NoError, store.AddDefinition(&elsewhere));

    EXPECT_EQ((std::vector<std::string>{"KODE1", "KODE2"}), Descriptions(store, brand.guid));
    EXPECT_EQ((std::vector<std::string>{"KODE3"}), Descriptions(store, other.guid));
    GS::Array<HostPropertyGroup> groups;
    ASSERT_EQ(NoError, store.Groups(&groups));
    ASSERT_EQ(2u, groups.GetSize());
    EXPECT_EQ(GS::UniString("Veltrano"), groups[0].name);
}

TEST_F(PropertyStoreTest, RefusesDefinitionsTheHostCannotKeep) {
    HostPropertyGroup group = Group("Veltrano");
    ASSERT_EQ(NoError, store.AddGroup(&group));
    const API_Guid missingGroup = GSGuid2APIGuid(GS::Guid("{C9848325-0CA9-450A-A570-68FF93253D2C}"));
    struct Case {
        const char* what;
        HostPropertyDefinition definition;
        GSErrCode expected;
    };
    HostPropertyDefinition wrongDefault = TextDefinition(group.guid, "Label", "KODE1");
    // The default's variant type no longer matches the text value type.
    wrongDefault.defaultValue.type = 1;
    const Case cases[] = {
        {"no group", TextDefinition(missingGroup, "Label", "KODE1"), HostErr_NotFound},
        {"no name", TextDefinition(group.guid, "", "KODE1"), HostErr_BadParameter},
        {"default of another type", wrongDefault, HostErr_BadParameter},
    };
    // Each case is copied because AddDefinition writes into it. Every refused definition must keep
    // a null GUID.
    for (Case c : cases) {
        EXPECT_EQ(c.expected, store.AddDefinition(&c.definition)) << c.what;
        EXPECT_EQ(APINULLGuid, c.definition.guid) << c.what;
    }
    EXPECT_TRUE(store.AllDefinitions().empty());
    GS::Array<HostPropertyDefinition> none;
    // An unknown group is an error, not an empty list.
    EXPECT_EQ(HostErr_NotFound, store.Definitions(&missingGroup, &none));
}

TEST_F(PropertyStoreTest, UndoRemovesTheGroupAndDefinitionsOfTheStep) {
    HostPropertyGroup kept = Group("Kept");
    ASSERT_EQ(NoError, store.AddGroup(&kept));
    ASSERT_TRUE(history.Begin("props"));
    HostPropertyGroup group = Group("Veltrano");
    ASSERT_EQ(NoError, store.AddGroup(&group));
    HostPropertyDefinition definition = TextDefinition(group.guid, "Druk", "KODE1");
    ASSERT_EQ(NoError, store.AddDefinition(&definition));
    history.Commit();
    // The group added in the step and its definition both go. The group added before the step
    // stays.
    ASSERT_TRUE(history.Undo());
    ASSERT_EQ(1u, store.AllGroups().size());
    EXPECT_EQ(GS::UniString("Kept"), store.AllGroups()[0].name);
    EXPECT_TRUE(store.AllDefinitions().empty());
}

} // namespace
