/*
 * Tests an attribute store built on an undo history. Surfaces, building materials and composites
 * are added, counted, visited and read back, and carry add-on data, classifications and
 * properties. Each test gets a fresh history and store, so indexes start at 1 in every test.
 * Surfaces and building materials are numbered separately: the first of each gets index 1. Undo
 * checks take changes made between history.Begin and Commit back with a single Undo, while the
 * next index keeps counting past the undone ones.
 */
#include "hostsim/project/AttributeStore.hpp"

#include "hostsim/MaterialRecords.hpp"

#include "HostInterface/HostErrors.hpp"

#include "GSRoot/MemoryHandle.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using hostsim::AttributeStore;
using hostsim::StoredAddOnData;
using hostsim::StoredAttribute;
using hostsim::UndoHistory;

namespace {

// A material record with technical values, so that a copy that drops them shows.
HostAttribute MaterialRecord(const char* name, Int32 surfaceIndex) {
    // Adds two technical values to the shared material record, so a store copy that loses them
    // fails the field checks in AddFillsTheIdentityAndKeepsTheFields.
    HostAttribute record = zvtest::MaterialRecord(name, surfaceIndex);
    record.buildingMaterial.technicalValue13 = 2.35;
    record.buildingMaterial.technicalValue11 = 7.5;
    return record;
}

// What a visit of the surfaces saw: name and texture path ("-" without one), in order.
std::vector<std::string> VisitSurfaces(const AttributeStore& store) {
    std::vector<std::string> seen;
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
    // return void.
    EXPECT_EQ(NoError, store.ForEach(HostAttributeType_Surface, [&](HostAttribute& record) {
        // The location object is the visitor's.
        std::unique_ptr<IO::Location> texture(record.surface.textureLocation);
        // Each entry is index, name and texture path, for example "1 Brick
        // /lib/veltrano/rawimages/G_albedo.jpg", or "2 Glass -" for a surface added with
        // std::nullopt.
        seen.push_back(std::to_string(record.header.index) + " " + record.header.name + " " +
                       (texture ? texture->ToPath().string() : "-"));
    }));
    return seen;
}

class AttributeStoreTest : public ::testing::Test {
protected:
    UndoHistory history;
    // Declared after history, so history is constructed before the store that receives it and
    // destroyed after it.
    AttributeStore store{history};
};

TEST_F(AttributeStoreTest, VisitsSurfacesInIndexOrderWithLocationsOfTheirOwn) {
    ASSERT_EQ(NoError,
              store.AddSurface("Brick", std::filesystem::path("/lib/veltrano/rawimages/G_albedo.jpg")));
    ASSERT_EQ(NoError, store.AddSurface("Glass", std::nullopt));
    Int32 count = -1;
    ASSERT_EQ(NoError, store.Count(HostAttributeType_Surface, &count));
    EXPECT_EQ(2, count);
    EXPECT_EQ((std::vector<std::string>{"1 Brick /lib/veltrano/rawimages/G_albedo.jpg", "2 Glass -"}),
              VisitSurfaces(store));
    // A type with nothing added counts as zero, not as an error.
    ASSERT_EQ(NoError, store.Count(HostAttributeType_BuildingMaterial, &count));
    EXPECT_EQ(0, count);
}

TEST_F(AttributeStoreTest, RefusesWhatTheHostRefuses) {
    ASSERT_EQ(NoError, store.AddSurface("Brick", std::nullopt));
    struct Case {
        const char* what;
        HostAttribute record;
        GSErrCode expected;
    };
    HostAttribute unknownType = MaterialRecord("Other", 1);
    unknownType.header.typeId = 99;
    // Three refusals: type 99 is unknown, an empty name is a bad parameter, and surface index 7
    // does not exist because only surface 1 was added.
    const Case cases[] = {
        {"unknown type", unknownType, HostErr_BadParameter},
        {"no name", MaterialRecord("", 1), HostErr_BadParameter},
        {"missing surface", MaterialRecord("Brick", 7), HostErr_NotFound},
    };
    // Each case is copied because Add writes into the record. A refused record must come back with
    // index 0, so a failed Add hands out no identity.
    for (Case c : cases) {
        EXPECT_EQ(c.expected, store.Add(&c.record, std::nullopt)) << c.what;
        EXPECT_EQ(0, c.record.header.index) << c.what;
    }
    // A second surface with a name already in use is refused.
    EXPECT_EQ(HostErr_AlreadyExists, store.AddSurface("Brick", std::nullopt));
    Int32 count = -1;
    ASSERT_EQ(NoError, store.Count(HostAttributeType_BuildingMaterial, &count));
    EXPECT_EQ(0, count);
    // Count rejects the unknown type 99 in the same way Add does.
    EXPECT_EQ(HostErr_BadParameter, store.Count(99, &count));
}

TEST_F(AttributeStoreTest, AddFillsTheIdentityAndKeepsTheFields) {
    Int32 surface = 0;
    ASSERT_EQ(NoError, store.AddSurface("Brick", std::nullopt, &surface));
    HostAttribute record = MaterialRecord("Brick", surface);
    record.buildingMaterial.manufacturer = new GS::UniString("veltrano");
    // TakeManufacturer moves the heap string out of the record and leaves the pointer null. Add
    // then receives the manufacturer as an optional, not through the record.
    std::optional<GS::UniString> manufacturer = AttributeStore::TakeManufacturer(record);
    EXPECT_EQ(nullptr, record.buildingMaterial.manufacturer);
    ASSERT_EQ(NoError, store.Add(&record, std::move(manufacturer)));

    const StoredAttribute* stored = store.Find(&record);
    ASSERT_NE(nullptr, stored);
    // Index 1 even though surface 1 already exists, because building materials are numbered on
    // their own.
    EXPECT_EQ(1, record.header.index);
    EXPECT_EQ(stored->guid, record.header.guid);
    EXPECT_FALSE(APIGuid2GSGuid(record.header.guid).IsNull());
    EXPECT_EQ("Brick", stored->name);
    EXPECT_EQ(GS::UniString("veltrano"), stored->manufacturer);
    EXPECT_EQ(surface, stored->surfaceIndex);
    EXPECT_EQ(1, stored->surfaceOverride);
    EXPECT_EQ(2.35, stored->technicalValue13);
    EXPECT_EQ(7.5, stored->technicalValue11);

    // Read is keyed by type and index alone. Its record comes back with a null manufacturer
    // pointer, even though the stored attribute has one.
    HostAttribute read;
    read.header.typeId = HostAttributeType_BuildingMaterial;
    read.header.index = record.header.index;
    ASSERT_EQ(NoError, store.Read(&read));
    EXPECT_STREQ("Brick", read.header.name);
    EXPECT_EQ(7.5, read.buildingMaterial.technicalValue11);
    EXPECT_EQ(nullptr, read.buildingMaterial.manufacturer);
}

TEST_F(AttributeStoreTest, AddOnDataIsReadBackAsWrittenAndOnlyWhereWritten) {
    Int32 first = 0;
    Int32 second = 0;
    ASSERT_EQ(NoError, store.AddSurface("First", std::nullopt, &first));
    ASSERT_EQ(NoError, store.AddSurface("Second", std::nullopt, &second));
    const std::string bytes = "5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B";
    GSHandle handle = nullptr;
    ASSERT_EQ(NoError, BMPtrToHandle(bytes.data(), &handle, static_cast<Int64>(bytes.size())));
    HostAttribute record;
    record.header.typeId = HostAttributeType_Surface;
    record.header.index = first;
    // Version 1, the platform marker, and the handle with the bytes.
    const HostAttributeAddOnData written{1, HostPlatformMarker, handle};
    ASSERT_EQ(NoError, store.WriteAddOnData(&record, &written));
    // The handle is killed right after the write, so the read below passes only if the store kept
    // its own copy of the bytes.
    BMKillHandle(&handle);

    HostAttributeAddOnData read;
    ASSERT_EQ(NoError, store.ReadAddOnData(&record, &read));
    EXPECT_EQ(1, read.version);
    EXPECT_EQ(HostPlatformMarker, read.platformMarker);
    EXPECT_EQ(bytes, std::string(*read.data, static_cast<std::size_t>(BMGetHandleSize(read.data))));
    // The handle that ReadAddOnData gives out belongs to the caller.
    BMKillHandle(&read.data);

    record.header.index = second;
    // The second surface exists but was never given add-on data, so reading it fails. Writing to
    // index 9, which does not exist, fails too.
    EXPECT_EQ(HostErr_NotFound, store.ReadAddOnData(&record, &read));
    record.header.index = 9;
    EXPECT_EQ(HostErr_NotFound, store.WriteAddOnData(&record, &written));
}

TEST_F(AttributeStoreTest, AVisitorThatAddsSeesOnlyWhatWasThere) {
    ASSERT_EQ(NoError, store.AddSurface("Brick", std::nullopt));
    int visits = 0;
    // The visitor adds a material and a surface while ForEach runs. It is called only once, so the
    // visit covers only the surfaces present when it began. Both additions still end up in the
    // store.
    ASSERT_EQ(NoError, store.ForEach(HostAttributeType_Surface, [&](HostAttribute& record) {
        ++visits;
        HostAttribute material = MaterialRecord(record.header.name, record.header.index);
        EXPECT_EQ(NoError, store.Add(&material, std::nullopt));
        EXPECT_EQ(NoError, store.AddSurface(std::string(record.header.name) + " copy", std::nullopt));
    }));
    EXPECT_EQ(1, visits);
    EXPECT_EQ(2u, store.OfType(HostAttributeType_Surface).size());
    EXPECT_EQ(1u, store.OfType(HostAttributeType_BuildingMaterial).size());
}

TEST_F(AttributeStoreTest, UndoTakesBackTheStepsChangesAndNoIndexIsGivenTwice) {
    ASSERT_EQ(NoError, store.AddSurface("Kept", std::nullopt));
    // Everything from here to Commit is one undo step. Surface "Kept" was added before the step
    // and survives the undo.
    ASSERT_TRUE(history.Begin("props"));
    Int32 added = 0;
    ASSERT_EQ(NoError, store.AddSurface("Added", std::nullopt, &added));
    HostAttribute kept;
    kept.header.typeId = HostAttributeType_Surface;
    kept.header.index = 1;
    const HostAttributeAddOnData data{1, HostPlatformMarker, nullptr};
    ASSERT_EQ(NoError, store.WriteAddOnData(&kept, &data));
    // Arguments are type, index, system GUID and item GUID.
    store.SetClassification(HostAttributeType_Surface, 1, API_Guid{{1}}, API_Guid{{2}});
    store.SetProperty(HostAttributeType_Surface, 1, API_Guid{{3}}, HostVariant{HostVariantType_Text, "x"});
    history.Commit();

    // One Undo takes back the added surface and the add-on data, classification and property
    // written on surface 1.
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(nullptr, store.Find(HostAttributeType_Surface, added));
    const StoredAttribute* restored = store.Find(HostAttributeType_Surface, 1);
    ASSERT_NE(nullptr, restored);
    EXPECT_FALSE(restored->addOnData.has_value());
    EXPECT_TRUE(restored->classifications.empty());
    EXPECT_TRUE(restored->properties.empty());

    Int32 next = 0;
    ASSERT_EQ(NoError, store.AddSurface("Added", std::nullopt, &next));
    // The undone index is not handed out again: with added at 2, the next surface gets 3.
    EXPECT_EQ(added + 1, next);
}

TEST_F(AttributeStoreTest, AnItemReplacesTheOneOfItsSystemOnly) {
    ASSERT_EQ(NoError, store.AddSurface("Brick", std::nullopt));
    const API_Guid systemA{{1}}, systemB{{2}}, item1{{11}}, item2{{12}}, item3{{13}};
    store.SetClassification(HostAttributeType_Surface, 1, systemA, item1);
    store.SetClassification(HostAttributeType_Surface, 1, systemB, item2);
    // Setting systemA again replaces item1 with item3 where it stands, at position 0. The systemB
    // pair stays, so two pairs remain in first-set order.
    store.SetClassification(HostAttributeType_Surface, 1, systemA, item3);
    const auto& pairs = store.Find(HostAttributeType_Surface, 1)->classifications;
    ASSERT_EQ(2u, pairs.size());
    EXPECT_EQ(systemA, pairs[0].first);
    EXPECT_EQ(item3, pairs[0].second);
    EXPECT_EQ(item2, pairs[1].second);
}

} // namespace

namespace {

// A composite lists its skins' building materials in order, repeats kept; its record carries their count.
TEST(AttributeStoreCompositeTest, CompositeSkinsAreReadAndGivenBack) {
    // Seed stores a StoredAttribute directly and returns its index, without going through Add.
    UndoHistory history;
    AttributeStore store(history);
    Int32 brick = 0;
    Int32 insulation = 0;
    StoredAttribute material;
    material.typeId = HostAttributeType_BuildingMaterial;
    material.name = "Brick";
    ASSERT_EQ(NoError, store.Seed(material, &brick));
    material.name = "Insulation";
    ASSERT_EQ(NoError, store.Seed(material, &insulation));

    Int32 composite = 0;
    // The skins reference brick, insulation, brick. The repeat is kept, so the composite has 3
    // skins.
    ASSERT_EQ(NoError, store.AddComposite("Cavity wall", {{brick, 0.1}, {insulation, 0.12}, {brick, 0.1}},
                                          &composite));
    // Material 99 does not exist, so this composite is refused. The visit below then sees only
    // "Cavity wall".
    EXPECT_EQ(HostErr_NotFound, store.AddComposite("Broken", {{99, 0.1}}));

    std::vector<std::string> seen;
    ASSERT_EQ(NoError, store.ForEach(HostAttributeType_Composite, [&](HostAttribute& record) {
        seen.push_back(std::string(record.header.name) + " " + std::to_string(record.composite.skinCount));
    }));
    EXPECT_EQ(std::vector<std::string>{"Cavity wall 3"}, seen);

    HostAttributeDefinitions definitions;
    // ReadDefinitions allocates the skin array, which FreeDefinitions must release. After freeing,
    // the pointer is null.
    ASSERT_EQ(NoError, store.ReadDefinitions(HostAttributeType_Composite, composite, &definitions));
    ASSERT_NE(nullptr, definitions.compositeSkins);
    EXPECT_EQ(brick, definitions.compositeSkins[0].buildingMaterialIndex);
    EXPECT_EQ(insulation, definitions.compositeSkins[1].buildingMaterialIndex);
    EXPECT_EQ(brick, definitions.compositeSkins[2].buildingMaterialIndex);
    EXPECT_EQ(NoError, AttributeStore::FreeDefinitions(&definitions));
    EXPECT_EQ(nullptr, definitions.compositeSkins);

    // No composite exists at the next index.
    EXPECT_EQ(HostErr_NotFound,
              store.ReadDefinitions(HostAttributeType_Composite, composite + 1, &definitions));
    // A building material index passed with the building material type is refused as a bad
    // parameter.
    EXPECT_EQ(HostErr_BadParameter,
              store.ReadDefinitions(HostAttributeType_BuildingMaterial, brick, &definitions));
}

} // namespace
