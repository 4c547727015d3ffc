/*
 * Tests ClassificationService against the simulated host. Building the service finds or makes the
 * "veltrano" system and its two root items; UpdateBuildingMaterial then classifies one building
 * material and writes its article's properties. The fixture seeds materials, systems and groups
 * straight into the simulated project and reads the host's call log by operation, to see which
 * identities were tried and what was added. A seeded system or group is found only if it is there
 * before the service is built, so each test seeds first. The singleton keeps one instance, and its
 * identities, across projects until ResetInstance.
 */
#include "UpkeepFixture.hpp"

#include "HostInterface/HostOperations.hpp"

#include "json/JsonFunctions.hpp"

#include <cstring>
#include <string>
#include <vector>

using veltrano::models::MetaFile;
using veltrano::services::ClassificationService;

namespace {

// The identities the service tries first for the system and its two items.
const API_Guid FixedSystem = GSGuid2APIGuid(GS::Guid("{3ACDD378-6E8D-49E7-990B-C6E6FA0CC2E2}"));
const API_Guid FixedFacadeBricks = GSGuid2APIGuid(GS::Guid("{DC7253AD-E5ED-4C45-9B56-6BBAAB5BFF8D}"));
const API_Guid FixedPavers = GSGuid2APIGuid(GS::Guid("{194B39FF-0ABD-480C-98A8-B649256458CE}"));

// Parses metadata text as UTF-8, the same JSON form as a part's metadata section.
MetaFile Meta(const char* json) {
    return zorvane::json::FromJson<MetaFile>(GS::UniString(json), GS::CC_UTF8);
}

class ClassificationServiceTest : public UpkeepTest {
protected:
    // A building material of the project, as the building-material check passes it on.
    HostAttribute AddMaterial(const char* name) {
        // The record carries only the type and the index, enough for the service and for Stored to
        // find the material again.
        hostsim::StoredAttribute material;
        material.typeId = HostAttributeType_BuildingMaterial;
        material.name = name;
        Int32 index = 0;
        EXPECT_EQ(NoError, Project().Attributes().Seed(material, &index));
        HostAttribute record;
        record.header.typeId = HostAttributeType_BuildingMaterial;
        record.header.index = index;
        return record;
    }

    const hostsim::StoredAttribute& Stored(const HostAttribute& record) {
        return *Project().Attributes().Find(&record);
    }

    // A system "veltrano" "v1" made beforehand, with root items of the given names.
    API_Guid AddSystem(const std::vector<const char*>& itemNames, std::vector<API_Guid>* items = nullptr) {
        HostClassificationSystem system;
        system.name = "veltrano";
        system.editionVersion = "v1";
        EXPECT_EQ(NoError, Project().Classifications().AddSystem(&system));
        for (const char* name : itemNames) {
            HostClassificationItem item;
            item.id = name;
            item.name = name;
            EXPECT_EQ(NoError,
                      Project().Classifications().AddItem(&item, &system.guid, &APINULLGuid, &APINULLGuid));
            if (items != nullptr)
                items->push_back(item.guid);
        }
        return system.guid;
    }

    std::vector<std::string> Arguments(const char* operation) const {
        return host->Calls().ArgumentsOf(operation);
    }
};

TEST_F(ClassificationServiceTest, AProjectWithoutTheSystemGetsItWithBothItems) {
    const ClassificationService service;
    const auto& systems = Project().Classifications().Systems();
    ASSERT_EQ(1u, systems.size());
    const HostClassificationSystem& system = systems[0];
    EXPECT_EQ(service.classificationSystem, system.guid);
    EXPECT_EQ("veltrano|v1|Veltrano Extra Material Properties|https://www.veltrano.example|2023-1-23",
              system.name.ToUtf8() + "|" + system.editionVersion.ToUtf8() + "|" +
                  system.description.ToUtf8() + "|" + system.source.ToUtf8() + "|" +
                  std::to_string(system.editionDate.year) + "-" + std::to_string(system.editionDate.month) +
                  "-" + std::to_string(system.editionDate.day));
    GS::Array<HostClassificationItem> items;
    ASSERT_EQ(NoError, Project().Classifications().TopItems(&system.guid, &items));
    ASSERT_EQ(2u, items.GetSize());
    EXPECT_EQ("gevelstenen GevelStenen GevelStenen",
              items[0].id.ToUtf8() + " " + items[0].name.ToUtf8() + " " + items[0].description.ToUtf8());
    EXPECT_EQ("straatstenen StraatStenen StraatStenen",
              items[1].id.ToUtf8() + " " + items[1].name.ToUtf8() + " " + items[1].description.ToUtf8());
    // The first top item is the facade-bricks item and the second the pavers item.
    EXPECT_EQ(items[0].guid, service.facadeBricksItem);
    EXPECT_EQ(items[1].guid, service.paversItem);
    // The fixed item identities are tried first.
    EXPECT_EQ((std::vector<std::string>{"DC7253AD-E5ED-4C45-9B56-6BBAAB5BFF8D",
                                        "194B39FF-0ABD-480C-98A8-B649256458CE"}),
              Arguments("HostClassificationItemRead"));
}

TEST_F(ClassificationServiceTest, ANewSystemGetsOnlyTheItemsThatAreNotFoundByTheirFixedIdentity) {
    // An item that holds the facade bricks' fixed identity already (in a system of another name).
    HostClassificationSystem other;
    other.name = "other";
    ASSERT_EQ(NoError, Project().Classifications().AddSystem(&other));
    HostClassificationItem taken;
    taken.guid = FixedFacadeBricks;
    taken.id = "ander";
    ASSERT_EQ(NoError, Project().Classifications().AddItem(&taken, &other.guid, &APINULLGuid, &APINULLGuid));
    // The simulated host keeps the identity it was asked for, so the fixed facade identity is now
    // taken.
    ASSERT_EQ(FixedFacadeBricks, taken.guid);

    const ClassificationService service;
    // Only the pavers item is added; the facade item is found by its fixed identity, although it
    // lies in another system.
    EXPECT_EQ((std::vector<std::string>{"straatstenen"}), Arguments("HostClassificationItemAdd"));
    EXPECT_EQ(FixedFacadeBricks, service.facadeBricksItem);
    EXPECT_NE(FixedPavers, service.paversItem);
    GS::Array<HostClassificationItem> items;
    ASSERT_EQ(NoError, Project().Classifications().TopItems(&service.classificationSystem, &items));
    // The new system holds only the pavers item; the facade item it uses stays in "other".
    ASSERT_EQ(1u, items.GetSize());
    EXPECT_EQ(service.paversItem, items[0].guid);
}

TEST_F(ClassificationServiceTest, AnExistingSystemIsTakenWithTheItemsItHas) {
    // Where each item is found among the system's items; -1 keeps the fixed identity.
    struct Case {
        const char* what;
        std::vector<const char*> items;
        // An index into the case's items, in the order they were added, so "both items" finds
        // facade bricks at 1.
        int facade;
        int pavers;
    };
    const Case cases[] = {
        {"both items", {"StraatStenen", "GevelStenen"}, 1, 0},
        {"no pavers", {"GevelStenen"}, 0, -1},
        {"names in other case", {"gevelstenen", "straatstenen"}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->NewProject(c.what);
        std::vector<API_Guid> items;
        const API_Guid system = AddSystem(c.items, &items);
        const std::size_t mark = host->Calls().Calls().size();
        const ClassificationService service;
        EXPECT_EQ(system, service.classificationSystem);
        EXPECT_EQ(c.facade < 0 ? FixedFacadeBricks : items[c.facade], service.facadeBricksItem);
        EXPECT_EQ(c.pavers < 0 ? FixedPavers : items[c.pavers], service.paversItem);
        // Nothing is made in a project that has the system.
        const std::vector<hostsim::HostCall> calls = host->Calls().Calls();
        for (std::size_t i = mark; i < calls.size(); ++i)
            EXPECT_EQ(std::string::npos, calls[i].operation.find("Add")) << calls[i].operation;
        // The system keeps exactly the items it was seeded with.
        EXPECT_EQ(c.items.size(), Project().Classifications().Items().size());
    }
}

TEST_F(ClassificationServiceTest, AFailedSystemAddLeavesTheNullGuidAndTheItemsAreStillTried) {
    host->Fail("HostClassificationSystemAdd", -42, std::nullopt, 1);
    const ClassificationService service;
    EXPECT_EQ(APINULLGuid, service.classificationSystem);
    // The items cannot go into a system that is not there; their members take what the host left.
    EXPECT_EQ(2u, host->Calls().Count("HostClassificationItemAdd"));
    // The items were still added twice, but both identities read back null.
    EXPECT_EQ(APINULLGuid, service.facadeBricksItem);
    EXPECT_EQ(APINULLGuid, service.paversItem);
}

TEST_F(ClassificationServiceTest, DefinitionsAreMadeOncePerIdAndFilledExactly) {
    ClassificationService service;
    const HostAttribute first = AddMaterial("Eerste");
    const HostAttribute second = AddMaterial("Tweede");
    // Both materials get the same article, so the group and definitions made for the first are
    // found for the second.
    service.UpdateBuildingMaterial(first, Meta(OneArticle));
    service.UpdateBuildingMaterial(second, Meta(OneArticle));

    EXPECT_EQ((std::vector<std::string>{"Veltrano"}), Arguments("HostPropertyGroupAdd"));
    // One definition per id, in the order of the article's entries, and with the ids spelled as
    // they are written there.
    EXPECT_EQ((std::vector<std::string>{"kode11", "KODE1", "KODE2"}), Arguments("HostPropertyDefinitionAdd"));
    const auto& definitions = Project().Properties().AllDefinitions();
    ASSERT_EQ(3u, definitions.size());
    const HostPropertyDefinition& definition = definitions[1];
    EXPECT_EQ(service.propertyGroup, definition.groupGuid);
    // The definition's name is taken from the entry's label and its description is the id; its
    // default text is empty.
    EXPECT_EQ("Vorstbestandheid|KODE1|2 1 3 1|3 ''|final 0",
              definition.name.ToUtf8() + "|" + definition.description.ToUtf8() + "|" +
                  std::to_string(definition.definitionType) + " " +
                  std::to_string(definition.collectionType) + " " + std::to_string(definition.valueType) +
                  " " + std::to_string(definition.measureType) + "|" +
                  std::to_string(definition.defaultValue.type) + " '" +
                  definition.defaultValue.text.ToUtf8() + "'|final " + std::to_string(definition.isFinal));
    // The definition is available for both items of the system.
    ASSERT_EQ(2u, definition.availability.GetSize());
    EXPECT_EQ(service.facadeBricksItem, definition.availability[0]);
    EXPECT_EQ(service.paversItem, definition.availability[1]);
    EXPECT_TRUE(definition.enumerationValues.IsEmpty());

    for (const HostAttribute& material : {first, second}) {
        const auto& values = Stored(material).properties;
        ASSERT_EQ(3u, values.size());
        // Each material gets its three values in the order of the article's entries.
        EXPECT_EQ(GS::UniString("7.5"), values[0].value.text);
        EXPECT_EQ(GS::UniString("F2,0"), values[1].value.text);
        EXPECT_EQ(GS::UniString("IW2"), values[2].value.text);
    }
}

TEST_F(ClassificationServiceTest, AMissingPaversItemStaysInTheAvailabilityUnderItsFixedIdentity) {
    std::vector<API_Guid> items;
    AddSystem({"GevelStenen"}, &items);
    ClassificationService service;
    const HostAttribute material = AddMaterial("Gevel");
    service.UpdateBuildingMaterial(material, Meta(OneArticle));
    ASSERT_FALSE(Project().Properties().AllDefinitions().empty());
    const auto& availability = Project().Properties().AllDefinitions()[0].availability;
    ASSERT_EQ(2u, availability.GetSize());
    EXPECT_EQ(items[0], availability[0]);
    // The pavers item is not in the seeded system, but its fixed identity is still listed, and no
    // item is added.
    EXPECT_EQ(FixedPavers, availability[1]);
    EXPECT_EQ(0u, host->Calls().Count("HostClassificationItemAdd"));
    EXPECT_EQ(3u, Stored(material).properties.size());
}

TEST_F(ClassificationServiceTest, OnlyTheGroupNamedExactlyIsTheBrandsGroup) {
    struct Case {
        const char* existing;
        std::size_t groupsAdded;
    };
    // Only a group named "Veltrano" in that exact case is taken; "veltrano" leads to a new group.
    for (const Case c : {Case{"veltrano", 1}, Case{"Veltrano", 0}}) {
        SCOPED_TRACE(c.existing);
        host->NewProject(c.existing);
        HostPropertyGroup group;
        group.groupType = HostPropertyGroupType_Custom;
        group.name = c.existing;
        ASSERT_EQ(NoError, Project().Properties().AddGroup(&group));
        const std::size_t before = host->Calls().Count("HostPropertyGroupAdd");
        ClassificationService service;
        service.UpdateBuildingMaterial(AddMaterial("Gevel"), Meta(OneArticle));
        EXPECT_EQ(c.groupsAdded, host->Calls().Count("HostPropertyGroupAdd") - before);
        EXPECT_EQ(c.groupsAdded == 0, service.propertyGroup == group.guid);
        for (const auto& definition : Project().Properties().AllDefinitions())
            EXPECT_EQ(service.propertyGroup, definition.groupGuid);
    }
}

TEST_F(ClassificationServiceTest, TwoValuesOfOneNewIdGetTwoDefinitionsAndAreWrittenToTheFirst) {
    ClassificationService service;
    const HostAttribute material = AddMaterial("Gevel");
    service.UpdateBuildingMaterial(
        material, Meta(R"({"ArticleMix":[{"TechnicalInfo":[{"Id":"KODE1","Value":"eerste","Label":"Druk"},)"
                       R"({"Id":"KODE1","Value":"tweede","Label":"Druk"}]}]})"));
    const auto& definitions = Project().Properties().AllDefinitions();
    ASSERT_EQ(2u, definitions.size());
    // Both writes go to the first of the two definitions.
    EXPECT_EQ((std::vector<std::string>{"12 1 KODE1", "12 1 KODE1"}),
              Arguments("HostAttributeWriteProperty"));
    const auto& values = Stored(material).properties;
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(definitions[0].guid, values[0].definition);
    // The second write replaced the first, so the material holds one value, "tweede".
    EXPECT_EQ(GS::UniString("tweede"), values[0].value.text);
}

TEST_F(ClassificationServiceTest, TwoArticlesAreClassifiedWithoutProperties) {
    ClassificationService service;
    const HostAttribute material = AddMaterial("Gevel");
    service.UpdateBuildingMaterial(material, Meta(TwoArticles));
    ASSERT_EQ(1u, Stored(material).classifications.size());
    EXPECT_EQ(service.facadeBricksItem, Stored(material).classifications[0].second);
    EXPECT_TRUE(Stored(material).properties.empty());
    // With two articles the properties are skipped, so no group is even looked up.
    EXPECT_EQ(0u, host->Calls().Count("HostPropertyGroups"));
    EXPECT_TRUE(Project().Properties().AllGroups().empty());
}

TEST_F(ClassificationServiceTest, TheFacadeItemIsAttachedOnlyWhenMissing) {
    HostClassificationSystem other;
    other.name = "NL-SfB";
    other.editionVersion = "4";
    ASSERT_EQ(NoError, Project().Classifications().AddSystem(&other));
    HostClassificationItem otherItem;
    otherItem.id = "21";
    ASSERT_EQ(NoError,
              Project().Classifications().AddItem(&otherItem, &other.guid, &APINULLGuid, &APINULLGuid));
    ClassificationService service;

    const HostAttribute classified = AddMaterial("Al geklasseerd");
    // This material already holds the facade-bricks item before the update.
    ASSERT_EQ(NoError, HostAttributeClassify(&classified, &service.facadeBricksItem));
    const HostAttribute elsewhere = AddMaterial("Elders geklasseerd");
    ASSERT_EQ(NoError, HostAttributeClassify(&elsewhere, &otherItem.guid));
    const std::size_t before = host->Calls().Count("HostAttributeClassify");
    service.UpdateBuildingMaterial(classified, Meta(TwoArticles));
    service.UpdateBuildingMaterial(elsewhere, Meta(TwoArticles));
    // Only the material classified elsewhere gets a new classify call.
    EXPECT_EQ(before + 1, host->Calls().Count("HostAttributeClassify"));
    // That material keeps its other classification and gains the facade-bricks item next to it.
    ASSERT_EQ(2u, Stored(elsewhere).classifications.size());
    EXPECT_EQ(otherItem.guid, Stored(elsewhere).classifications[0].second);
    EXPECT_EQ(service.facadeBricksItem, Stored(elsewhere).classifications[1].second);
}

TEST_F(ClassificationServiceTest, TheSingletonServesOneProjectUntilItIsReset) {
    const auto first = ClassificationService::getInstance();
    EXPECT_EQ(first, ClassificationService::getInstance());
    const API_Guid firstSystem = first->classificationSystem;
    host->NewProject("other");
    // After a new project the singleton still holds the first project's system identity, and the
    // new project stays without a system.
    EXPECT_EQ(firstSystem, ClassificationService::getInstance()->classificationSystem);
    EXPECT_TRUE(Project().Classifications().Systems().empty());
    ClassificationService::ResetInstance();
    const auto second = ClassificationService::getInstance();
    EXPECT_NE(first, second);
    // After the reset, the new instance makes a system in the current project and holds its
    // identity, which differs from FixedSystem.
    ASSERT_EQ(1u, Project().Classifications().Systems().size());
    EXPECT_EQ(Project().Classifications().Systems()[0].guid, second->classificationSystem);
    EXPECT_NE(FixedSystem, second->classificationSystem);
}

} // namespace
