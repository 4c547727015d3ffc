/*
 * Drives the simulated host's entry points and checks both the codes they return and the project
 * state they leave behind. Surfaces go straight into the simulated project, while the
 * classification system, item, property group and definition are made through the entry points
 * under test. Results are read back through Project(), and the recorded calls and faults through
 * Calls() and Faults(). Table-driven cases pair an arrangement or call with the code it must
 * return, and several then check that a failure left the project unchanged.
 */
#include "HostTestFixture.hpp"
#include "MaterialRecords.hpp"

#include "HostInterface/HostErrors.hpp"
#include "HostInterface/HostOperations.hpp"

#include "GSRoot/MemoryHandle.hpp"

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The simulated host's entry points over the project's attributes, classifications, properties and undo
// history: the contracts the add-on relies on and that the host enforces.

namespace {

using zvtest::MaterialRecord;

// Fills only the type and index, which is enough for the entry points that find an attribute by
// them; every other field keeps its default.
HostAttribute SurfaceHeader(Int32 index) {
    HostAttribute record;
    record.header.typeId = HostAttributeType_Surface;
    record.header.index = index;
    return record;
}

class HostEntryPointsTest : public HostTest {
protected:
    hostsim::SimulatedProject& Project() { return host->Project(); }

    // Bypasses the entry points and gives each surface the texture path /images/<name>.jpg, which
    // the visiting test reads back; the index stays 0 if the add does not set it.
    Int32 AddSurface(const std::string& name) {
        Int32 index = 0;
        EXPECT_EQ(NoError, Project().Attributes().AddSurface(
                               name, std::filesystem::path("/images/" + name + ".jpg"), &index));
        return index;
    }

    // The classification system "veltrano" with one root item, made through the host.
    API_Guid AddSystemWithItem() {
        HostClassificationSystem system;
        system.name = "veltrano";
        system.editionVersion = "v1";
        EXPECT_EQ(NoError, HostClassificationSystemAdd(&system));
        HostClassificationItem item;
        item.id = "gevelstenen";
        item.name = "GevelStenen";
        // system.guid was filled in by the add above and ties the item to that system.
        EXPECT_EQ(NoError, HostClassificationItemAdd(&item, &system.guid, &APINULLGuid, &APINULLGuid));
        // Filled in by the item add; callers use it to classify and to limit where the definition
        // is available.
        return item.guid;
    }

    // A custom property group "Veltrano" with one text definition "Druk" (KODE1), made through the host and
    // available for the given classification items.
    HostPropertyDefinition AddTextDefinition(std::initializer_list<API_Guid> availableFor = {}) {
        HostPropertyGroup group;
        group.groupType = HostPropertyGroupType_Custom;
        group.name = "Veltrano";
        EXPECT_EQ(NoError, HostPropertyGroupAdd(&group));
        HostPropertyDefinition definition;
        definition.groupGuid = group.guid;
        definition.name = "Druk";
        definition.description = "KODE1";
        definition.valueType = HostPropertyValueType_Text;
        definition.defaultValue.type = HostVariantType_Text;
        // Each given item joins the definition's availability;
        // PropertiesNeedAMatchingClassificationAndValueType depends on this.
        for (const API_Guid& item : availableFor)
            definition.availability.Push(item);
        EXPECT_EQ(NoError, HostPropertyDefinitionAdd(&definition));
        return definition;
    }
};

TEST_F(HostEntryPointsTest, TheTextGivenToAddIsTheHostsWhateverTheOutcome) {
    const Int32 surface = AddSurface("Brick");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* name;
        GSErrCode expected;
    };
    const Case cases[] = {
        {"added", [] {}, "Brick", NoError},
        {"name taken", [] {}, "Brick", HostErr_AlreadyExists},
        {"failure on demand", [this] { host->Fail("HostAttributeAdd", -42, std::nullopt, 1); }, "Other", -42},
        {"missing surface", [] {}, "Lost", HostErr_NotFound},
    };
    // The cases run in order and share state: "name taken" fails only because "added" already
    // stored Brick.
    for (const Case& c : cases) {
        c.arrange();
        // The "missing surface" case points at surface + 10, where no surface exists, so that add
        // fails with HostErr_NotFound.
        HostAttribute record =
            MaterialRecord(c.name, std::string(c.what) == "missing surface" ? surface + 10 : surface);
        // Allocated anew for every case, since the host takes the text and clears the field
        // whether the add succeeds or fails.
        record.buildingMaterial.manufacturer = new GS::UniString("veltrano");
        HostAttributeDefinitions none;
        EXPECT_EQ(c.expected, HostAttributeAdd(&record, &none)) << c.what;
        // The host cleared the field: the caller neither frees the text nor sees a dangling pointer.
        EXPECT_EQ(nullptr, record.buildingMaterial.manufacturer) << c.what;
    }
    // Only the first case stored a material; the later three were refused or failed.
    const auto materials = Project().Attributes().OfType(HostAttributeType_BuildingMaterial);
    ASSERT_EQ(1u, materials.size());
    EXPECT_EQ(GS::UniString("veltrano"), materials[0]->manufacturer);
    // Every attempt is recorded in call order, including the refused and failed ones.
    EXPECT_EQ((std::vector<std::string>{"12 Brick", "12 Brick", "12 Other", "12 Lost"}),
              host->Calls().ArgumentsOf("HostAttributeAdd"));
}

TEST_F(HostEntryPointsTest, AddFillsTheNewAttributesIdentityIntoTheRecord) {
    const Int32 surface = AddSurface("Brick");
    HostAttribute record = MaterialRecord("Brick", surface);
    ASSERT_EQ(NoError, HostAttributeAdd(&record, nullptr));
    // The first building material gets index 1, written back into the caller's record.
    EXPECT_EQ(1, record.header.index);
    HostAttribute read;
    read.header = record.header;
    // Clears the name, so the read below must fill it in for the check to pass.
    std::memset(read.header.name, 0, sizeof read.header.name);
    ASSERT_EQ(NoError, HostAttributeRead(&read));
    EXPECT_STREQ("Brick", read.header.name);
    EXPECT_EQ(record.header.guid, read.header.guid);
    EXPECT_EQ(surface, read.buildingMaterial.surfaceIndex);
}

TEST_F(HostEntryPointsTest, EveryVisitedSurfaceCarriesALocationOfItsOwn) {
    AddSurface("First");
    AddSurface("Second");
    std::vector<std::unique_ptr<IO::Location>> locations;
    ASSERT_EQ(NoError, HostAttributeForEach(HostAttributeType_Surface, [&](HostAttribute& surface) {
                  // The caller takes ownership of each location; two distinct objects show that
                  // each surface was given its own.
                  locations.emplace_back(surface.surface.textureLocation);
              }));
    ASSERT_EQ(2u, locations.size());
    ASSERT_NE(nullptr, locations[0]);
    ASSERT_NE(nullptr, locations[1]);
    EXPECT_NE(locations[0].get(), locations[1].get());
    EXPECT_EQ(std::filesystem::path("/images/Second.jpg"), locations[1]->ToPath());
}

TEST_F(HostEntryPointsTest, AVisitorThatThrowsIsAFaultAndEndsTheVisit) {
    AddSurface("First");
    AddSurface("Second");
    int visits = 0;
    EXPECT_EQ(HostErr_Refused, HostAttributeForEach(HostAttributeType_Surface, [&](HostAttribute& surface) {
                  // The visitor owns the location, so it frees it before throwing.
                  delete surface.surface.textureLocation;
                  ++visits;
                  throw std::runtime_error("visitor broke");
              }));
    // A single visit shows that the exception ended the walk; the host returns HostErr_Refused and
    // records a fault.
    EXPECT_EQ(1, visits);
    EXPECT_EQ((std::vector<std::string>{"an exception left the add-on's attribute visitor: visitor broke"}),
              host->Faults());
}

TEST_F(HostEntryPointsTest, EachOperationFailsOnDemandAndChangesNothing) {
    const Int32 surface = AddSurface("Brick");
    const API_Guid item = AddSystemWithItem();
    const HostPropertyDefinition definition = AddTextDefinition();
    const HostAttribute brick = SurfaceHeader(surface);

    struct Case {
        const char* operation;
        std::function<GSErrCode()> call;
    };
    const Case cases[] = {
        {"HostAttributeCount",
         [] {
             Int32 count = 0;
             return HostAttributeCount(HostAttributeType_Surface, &count);
         }},
        {"HostAttributeForEach",
         [] {
             // ADD_FAILURE fires if the host visits anything despite the armed failure.
             return HostAttributeForEach(HostAttributeType_Surface, [](HostAttribute&) { ADD_FAILURE(); });
         }},
        {"HostAttributeRead",
         [&] {
             HostAttribute record = brick;
             return HostAttributeRead(&record);
         }},
        {"HostAttributeWriteAddOnData",
         [&] {
             const HostAttributeAddOnData data{1, HostPlatformMarker, nullptr};
             return HostAttributeWriteAddOnData(&brick, &data);
         }},
        {"HostAttributeClassify", [&] { return HostAttributeClassify(&brick, &item); }},
        {"HostAttributeWriteProperty",
         [&] {
             HostProperty property;
             property.definition = definition;
             property.value = HostVariant{HostVariantType_Text, "F2"};
             return HostAttributeWriteProperty(&brick, &property);
         }},
        {"HostPropertyGroupAdd",
         [] {
             HostPropertyGroup other;
             other.name = "Other";
             return HostPropertyGroupAdd(&other);
         }},
        {"HostPropertyDefinitionAdd",
         [&] {
             HostPropertyDefinition other = definition;
             other.guid = APINULLGuid;
             return HostPropertyDefinitionAdd(&other);
         }},
        {"HostClassificationSystemAdd",
         [] {
             HostClassificationSystem other;
             other.name = "other";
             return HostClassificationSystemAdd(&other);
         }},
        {"HostClassificationSystemRead",
         [] {
             HostClassificationSystem system;
             system.name = "veltrano";
             system.editionVersion = "v1";
             return HostClassificationSystemRead(&system);
         }},
        {"HostRunAsUndoStep", [] { return HostRunAsUndoStep("props", [] { return NoError; }); }},
    };
    for (const Case& c : cases) {
        // Arms each operation to fail with -42 just before calling it.
        host->Fail(c.operation, -42, std::nullopt, 1);
        EXPECT_EQ(-42, c.call()) << c.operation;
    }
    // None of the failed writes reached the surface; the counts of 1 are the group, definition and
    // system made by the fixture helpers.
    const hostsim::StoredAttribute* stored = Project().Attributes().Find(HostAttributeType_Surface, surface);
    EXPECT_FALSE(stored->addOnData.has_value());
    EXPECT_TRUE(stored->classifications.empty());
    EXPECT_TRUE(stored->properties.empty());
    EXPECT_EQ(1u, Project().Properties().AllGroups().size());
    EXPECT_EQ(1u, Project().Properties().AllDefinitions().size());
    EXPECT_EQ(1u, Project().Classifications().Systems().size());
    EXPECT_TRUE(Project().History().Steps().empty());
}

TEST_F(HostEntryPointsTest, PropertiesNeedAMatchingClassificationAndValueType) {
    const Int32 surface = AddSurface("Brick");
    const API_Guid item = AddSystemWithItem();
    const HostPropertyDefinition definition = AddTextDefinition({item});
    const HostAttribute brick = SurfaceHeader(surface);
    HostProperty property;
    property.definition = definition;
    property.value = HostVariant{HostVariantType_Text, "F2"};

    // Refused because the definition is only available for item and the surface is not yet
    // classified with it.
    EXPECT_EQ(HostErr_Refused, HostAttributeWriteProperty(&brick, &property));
    ASSERT_EQ(NoError, HostAttributeClassify(&brick, &item));
    // A variant type that does not match the text definition gives HostErr_BadParameter.
    property.value.type = 1;
    EXPECT_EQ(HostErr_BadParameter, HostAttributeWriteProperty(&brick, &property));
    property.value.type = HostVariantType_Text;
    ASSERT_EQ(NoError, HostAttributeWriteProperty(&brick, &property));
    const auto& values = Project().Attributes().Find(HostAttributeType_Surface, surface)->properties;
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(GS::UniString("F2"), values[0].value.text);

    GS::Array<GS::Pair<API_Guid, API_Guid>> pairs;
    ASSERT_EQ(NoError, HostAttributeListClassifications(&brick, &pairs));
    ASSERT_EQ(1u, pairs.GetSize());
    // second holds the item guid the surface was classified with.
    EXPECT_EQ(item, pairs[0].second);
    // No surface exists at surface + 1, so both the listing and the classifying fail with
    // HostErr_NotFound.
    const HostAttribute missing = SurfaceHeader(surface + 1);
    EXPECT_EQ(HostErr_NotFound, HostAttributeListClassifications(&missing, &pairs));
    EXPECT_EQ(HostErr_NotFound, HostAttributeClassify(&missing, &item));
}

TEST_F(HostEntryPointsTest, AnUndoStepIsKeptWithItsCallsAndUndoneWhole) {
    const Int32 surface = AddSurface("Brick");
    const HostAttribute brick = SurfaceHeader(surface);
    API_Guid item{};
    ASSERT_EQ(NoError, HostRunAsUndoStep("props", [&] {
                  item = AddSystemWithItem();
                  return HostAttributeClassify(&brick, &item);
              }));
    ASSERT_EQ(1u, Project().History().Steps().size());
    EXPECT_EQ("props", Project().History().Steps()[0].name);
    // The step keeps every host call made inside it, in order, including those made by the helper.
    EXPECT_EQ((std::vector<std::string>{"HostClassificationSystemAdd", "HostClassificationItemAdd",
                                        "HostAttributeClassify"}),
              Project().History().Steps()[0].operations);
    EXPECT_EQ(1u, Project().Attributes().Find(HostAttributeType_Surface, surface)->classifications.size());

    // Undoing removes the whole step, classification, system and item alike, but leaves the
    // surface added before it.
    ASSERT_TRUE(Project().History().Undo());
    EXPECT_TRUE(Project().Attributes().Find(HostAttributeType_Surface, surface)->classifications.empty());
    EXPECT_TRUE(Project().Classifications().Systems().empty());
    EXPECT_TRUE(Project().Classifications().Items().empty());
    EXPECT_NE(nullptr, Project().Attributes().Find(HostAttributeType_Surface, surface));
}

TEST_F(HostEntryPointsTest, AStepThatFailsThrowsOrNestsLeavesNothing) {
    struct Case {
        const char* what;
        HostUndoStep step;
        GSErrCode expected;
        std::vector<std::string> faultsSoFar;
    };
    // Faults add up across cases, so the nested case still expects the fault recorded by the
    // "threw" case.
    const Case cases[] = {
        {"failed",
         [this] {
             AddSystemWithItem();
             return GSErrCode(-5);
         },
         -5,
         {}},
        {"threw",
         [this]() -> GSErrCode {
             AddSystemWithItem();
             throw std::runtime_error("step broke");
         },
         HostErr_Refused,
         {"an exception left the add-on's undo step props: step broke"}},
        {"nested",
         [this] {
             AddSystemWithItem();
             // A step started inside a running step is refused, and the outer step then fails with
             // -6.
             EXPECT_EQ(HostErr_Refused, HostRunAsUndoStep("inner", [] { return NoError; }));
             return GSErrCode(-6);
         },
         -6,
         {"an exception left the add-on's undo step props: step broke"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, HostRunAsUndoStep("props", c.step)) << c.what;
        // Whether the step fails, throws or nests, the system made inside it is rolled back and no
        // step is kept.
        EXPECT_TRUE(Project().Classifications().Systems().empty()) << c.what;
        EXPECT_TRUE(Project().History().Steps().empty()) << c.what;
        EXPECT_EQ(c.faultsSoFar, host->Faults()) << c.what;
    }
}

TEST_F(HostEntryPointsTest, ProjectOperationsFromOtherThreadsAreFaults) {
    // The return codes are not checked; what the test asserts is that both calls were recorded as
    // faults.
    std::thread([] {
        Int32 count = 0;
        HostAttributeCount(HostAttributeType_Surface, &count);
        HostRunAsUndoStep("props", [] { return NoError; });
    }).join();
    EXPECT_EQ((std::vector<std::string>{"HostAttributeCount called off the main thread",
                                        "HostRunAsUndoStep called off the main thread"}),
              host->Faults());
}

} // namespace
