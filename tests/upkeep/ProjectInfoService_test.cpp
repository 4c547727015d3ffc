#include "upkeep/ProjectInfoService.hpp"

#include "UpkeepTestSupport.hpp"

#include "Srv_ConfigurationService.hpp"
#include "json/JsonFunctions.hpp"

#include "HostInterface/HostErrors.hpp"
#include "HostInterface/HostOperations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using veltrano::models::ProjectData;
using veltrano::services::ProjectInfoService;

namespace {

const std::string idA = "6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7";
const std::string idB = "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D";
constexpr const char* firstId = "5B0E1D6A-3C44-4F1E-9A57-2E6B8C0D4F11";
constexpr const char* secondId = "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0";

std::string IdText(const std::optional<API_Guid>& id) {
    return id ? APIGuid2GSGuid(*id).ToUniString().ToUtf8() : "no id";
}

std::string Json(const std::optional<ProjectData>& data) {
    return data ? zorvane::json::ToJsonString<ProjectData>(*data, false).ToUtf8() : "no value";
}

class ProjectDataTest : public upkeeptest::UpkeepTest {
protected:
    hostsim::SimulatedProject& Project() { return host->Project(); }
    Int32 AddMaterial(const std::string& name, std::optional<std::string> textureId) {
        hostsim::StoredAttribute material;
        material.typeId = HostAttributeType_BuildingMaterial;
        material.name = name;
        if (textureId)
            material.addOnData = hostsim::StoredAddOnData{1, 0x5757, *textureId};
        Int32 index = 0;
        EXPECT_EQ(NoError, Project().Attributes().Seed(material, &index));
        return index;
    }
    Int32 AddComposite(const std::string& name, const std::vector<Int32>& materials) {
        std::vector<HostCompositeSkin> skins;
        for (Int32 material : materials)
            skins.push_back({material, 0.1});
        Int32 index = 0;
        EXPECT_EQ(NoError, Project().Attributes().AddComposite(name, skins, &index));
        return index;
    }
    // A wall of the given length and height, along the x axis.
    API_Guid AddWall(double length, double height, Int32 material, Int32 composite) {
        return Project().Elements().AddWall(
            hostsim::WallElement{{}, 1, {0, 0}, {length, 0}, height, material, composite});
    }
    void AddRectangleZone(Int16 storey, double width, double depth, double height) {
        Project().Elements().AddZone(
            hostsim::ZoneElement{{}, storey, {{0, 0}, {width, 0}, {width, depth}, {0, depth}}, height});
    }
    void AddStoreys(const std::vector<Int16>& numbers) {
        Int16 index = 0;
        for (Int16 number : numbers)
            Project().Storeys().Put(hostsim::StoreyDefinition{index++, number, 3.0 * index, ""});
    }

    // A house: three storeys, zones on the ground floor and the first (the reference) storey, walls of two
    // textures in building materials and in a composite whose outer skins share one brand material.
    void BuildHouse() {
        Project().Information().texts = {"Villa Ter Beek", "Kerkstraat 1", "Brugge", "Belgi\xC3\xAB"};
        AddStoreys({0, 1, 2});
        AddRectangleZone(1, 4, 5, 3);   // 20 m2, 60 m3
        AddRectangleZone(0, 10, 10, 3); // not on the reference storey
        Project().Elements().AddZone(hostsim::ZoneElement{{}, 1, {{0, 0}, {4, 0}, {0, 3}}, 2}); // 6 m2, 12 m3
        const Int32 brickA = AddMaterial("Brick A", idA);
        const Int32 brickA2 = AddMaterial("Brick A second", idA);
        const Int32 plaster = AddMaterial("Plaster", std::nullopt);
        const Int32 brickB = AddMaterial("Brick B", idB);
        AddMaterial("Garbage", "no guid");
        const Int32 cavity = AddComposite("Cavity", {brickA, plaster, brickA});
        AddWall(5, 3, brickA, 0);      // A 15
        AddWall(2, 3, brickA2, 0);     // A 6
        AddWall(4, 2.5, 0, cavity);    // A 2 x 10
        AddWall(1, 3, brickB, cavity); // B 3, A 2 x 3
        AddWall(7, 3, plaster, 0);     // none
    }
    std::optional<ProjectData> Collect(const char* fileName = "Untitled", const char* trigger = "OnLoad") {
        return ProjectInfoService::GetInstance()->CollectProjectData(fileName, trigger);
    }
};

// The whole document: texts of the project information, the zones of the reference storey, the version, and
// the wall area per texture in the order first met (a skin listed twice counts twice; a wall with a brand
// material and a brand composite counts under both).
TEST_F(ProjectDataTest, CollectsTheProjectsSummary) {
    BuildHouse();
    EXPECT_EQ(R"({"ProjectName":"Villa Ter Beek","FileName":"Untitled","Trigger":"OnLoad",)"
              R"("Address":"Kerkstraat 1|Brugge|Belgi)"
              "\xC3\xAB"
              R"(","TotalArea":26.0,"TotalVolume":72.0,"PluginVersion":"A28.win.v2.2.2",)"
              R"("Textures":[{"TextureId":")" +
                  idA + R"(","Area":47.0},{"TextureId":")" + idB + R"(","Area":3.0}]})",
              Json(Collect()));
}

TEST_F(ProjectDataTest, UnreadableProjectInformationLeavesItsValuesNull) {
    BuildHouse();
    host->Fail("HostProjectInfoRecord", -1);
    EXPECT_EQ(R"({"ProjectName":"not set","FileName":null,"Trigger":null,"Address":null,"TotalArea":null,)"
              R"("TotalVolume":null,"PluginVersion":"A28.win.v2.2.2","Textures":[{"TextureId":")" +
                  idA + R"(","Area":47.0},{"TextureId":")" + idB + R"(","Area":3.0}]})",
              Json(Collect()));
}

TEST_F(ProjectDataTest, AnEmptyProjectHasNoTextures) {
    AddStoreys({0});
    EXPECT_EQ(
        R"({"ProjectName":"not set","FileName":"Untitled","Trigger":"OnSave","Address":"||","TotalArea":0.0,)"
        R"("TotalVolume":0.0,"PluginVersion":"A28.win.v2.2.2","Textures":[]})",
        Json(Collect("Untitled", "OnSave")));
}

struct StoreyCase {
    std::string name;
    std::vector<Int16> numbers;
    double area; // a zone of area v stands on each storey value v among 1, 3, 98 and 99
};

void PrintTo(const StoreyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReferenceStoreyTest : public ProjectDataTest, public ::testing::WithParamInterface<StoreyCase> {};

// The zones counted are those on the smallest positive storey number below 99, or on 99.
TEST_P(ReferenceStoreyTest, OnlyTheReferenceStoreysZonesCount) {
    AddStoreys(GetParam().numbers);
    for (Int16 storey : {1, 3, 98, 99})
        AddRectangleZone(storey, storey, 1, 2);
    const auto data = Collect();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(GetParam().area, data->TotalArea.value);
    EXPECT_EQ(GetParam().area * 2, data->TotalVolume.value);
}

INSTANTIATE_TEST_SUITE_P(Storeys, ReferenceStoreyTest,
                         ::testing::Values(StoreyCase{"GroundAndFirst", {0, 1, 2}, 1},
                                           StoreyCase{"SmallestPositive", {-1, 0, 5, 3}, 3},
                                           StoreyCase{"NoneAboveGround", {-2, 0}, 99},
                                           StoreyCase{"NinetyNineAndAbove", {99, 150}, 99},
                                           StoreyCase{"NinetyEight", {98, 99}, 98},
                                           StoreyCase{"NoZoneThere", {0, 2}, 0}),
                         [](const auto& info) { return info.param.name; });

// What cannot be read or measured is left out; without storeys or zones nothing is collected.
TEST_F(ProjectDataTest, FailuresLeaveOutWhatTheyConcern) {
    const struct {
        std::string operation;
        std::optional<std::string> arguments;
        std::string textures; // "no value" when nothing is collected
    } cases[] = {
        {"HostProjectStoreys", std::nullopt, "no value"},
        {"HostElementGuids", "17", "no value"},
        {"HostElementGuids", "1", "[]"},
        {"HostAttributeReadDefinitions", std::nullopt, "A 21 B 3"},
        {"HostAttributeForEach", "4", "A 21 B 3"},
        {"HostAttributeReadAddOnData", "12 1", "A 6 B 3"},
        {"HostElementMeasure", std::nullopt, "A 32 B 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation + " " + c.arguments.value_or(""));
        host->NewProject("house");
        BuildHouse();
        host->ClearFailures();
        if (c.operation == "HostElementMeasure") {
            // The first wall cannot be measured: its area counts 0.
            const API_Guid first = Project().Elements().Walls().front().guid;
            host->Fail(c.operation, -1, APIGuid2GSGuid(first).ToUniString().ToUtf8() + " wallSurfaceArea");
        } else {
            host->Fail(c.operation, -1, c.arguments);
        }
        const auto data = Collect();
        if (c.textures == "no value") {
            EXPECT_FALSE(data.has_value());
            continue;
        }
        ASSERT_TRUE(data.has_value());
        std::string textures;
        for (const auto& texture : data->Textures.items)
            textures += std::string(textures.empty() ? "" : " ") +
                        (texture.TextureId.value->ToUniString().ToUtf8() == idA ? "A " : "B ") +
                        std::to_string(static_cast<int>(*texture.Area.value));
        EXPECT_EQ(c.operation == "HostElementMeasure" ? "A 32 B 3" : c.textures,
                  textures.empty() ? "[]" : textures);
    }
}

// The consent lives in the project: written and read back, per project, kept by saving and reopening.
TEST_F(ProjectDataTest, ConsentIsThatOfTheOpenProject) {
    const auto projectInfo = ProjectInfoService::GetInstance();
    EXPECT_FALSE(projectInfo->HasConsent());
    projectInfo->SetConsent(true);
    EXPECT_TRUE(projectInfo->HasConsent());
    const auto file = scratch.Path() / "consented.hsproj";
    host->SaveProject(file);

    host->NewProject("Another");
    EXPECT_FALSE(projectInfo->HasConsent());
    projectInfo->SetConsent(false);
    EXPECT_FALSE(projectInfo->HasConsent());

    host->OpenProject(file);
    EXPECT_TRUE(projectInfo->HasConsent());
    projectInfo->SetConsent(false);
    EXPECT_FALSE(projectInfo->HasConsent());

    // The block as the host keeps it.
    const auto& block = Project().Blocks().Blocks().at("");
    EXPECT_EQ(1, block.version);
    EXPECT_EQ(0x5757, block.platformMarker);
    EXPECT_EQ(std::string(4, '\0'), block.data.value_or("none"));
}

TEST_F(ProjectDataTest, ABlockThatIsNoConsentCountsAsNone) {
    const auto projectInfo = ProjectInfoService::GetInstance();
    for (const auto& block :
         {hostsim::StoredBlock{1, 0x5757, std::nullopt}, hostsim::StoredBlock{1, 0x5757, "\x01"},
          hostsim::StoredBlock{1, 0x5757, std::string("\x02\0\0\0", 4)}}) {
        Project().Blocks().Put("", block);
        EXPECT_FALSE(projectInfo->HasConsent());
    }
    host->Fail("HostProjectBlockRead", -1);
    Project().Blocks().Put("", hostsim::StoredBlock{1, 0x5757, std::string("\x01\0\0\0", 4)});
    EXPECT_FALSE(projectInfo->HasConsent());
}

using ProjectDataOnPort443Test = upkeeptest::WithServices<ProjectDataTest>;

struct ConsentCase {
    std::string name;
    std::optional<bool> consent;
    bool sent;
};

void PrintTo(const ConsentCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsentOnPort443Test : public ProjectDataOnPort443Test,
                             public ::testing::WithParamInterface<ConsentCase> {};

// Only with consent does the service receive anything, on every trigger; the body is the project's data
// with every key, exactly as the add-on wrote it.
TEST_P(ConsentOnPort443Test, DataIsSentOnlyWithConsent) {
    BuildHouse();
    const auto projectInfo = ProjectInfoService::GetInstance();
    if (GetParam().consent)
        projectInfo->SetConsent(*GetParam().consent);
    const auto file = scratch.Path() / "villa.hsproj";
    host->SaveProject(file);
    std::vector<std::string> expected;
    for (const char* trigger : {"OnLoad", "OnSave", "OnCtaCall"}) {
        const auto id = projectInfo->ShareProjectData(trigger);
        EXPECT_EQ(GetParam().sent ? firstId : "no id", IdText(id));
        const std::string body =
            R"({"ProjectName":"Villa Ter Beek","FileName":")" + std::filesystem::absolute(file).string() +
            R"(","Trigger":")" + trigger + R"(","Address":"Kerkstraat 1|Brugge|Belgi)" + "\xC3\xAB" +
            R"(","TotalArea":26.0,"TotalVolume":72.0,"PluginVersion":"A28.win.v2.2.2","Textures":[{"TextureId":")" +
            idA + R"(","Area":47.0},{"TextureId":")" + idB + R"(","Area":3.0}]})";
        if (GetParam().sent)
            expected.push_back(upkeeptest::RequestHead("/api/projectdata", body.size()) + body);
    }
    EXPECT_EQ(expected, service->ProjectData().Requests().All());
}

INSTANTIATE_TEST_SUITE_P(Consents, ConsentOnPort443Test,
                         ::testing::Values(ConsentCase{"NeverAsked", std::nullopt, false},
                                           ConsentCase{"Refused", false, false},
                                           ConsentCase{"Given", true, true}),
                         [](const auto& info) { return info.param.name; });

// A language without a service address sends nothing, also with consent.
TEST_F(ProjectDataOnPort443Test, NoServiceAddressNoRequest) {
    AddStoreys({0});
    const auto projectInfo = ProjectInfoService::GetInstance();
    projectInfo->SetConsent(true);
    const auto configuration = zorvane::services::ConfigurationService::getInstance();
    configuration->SetLanguage("xx-XX");
    const auto id = projectInfo->ShareProjectData("OnLoad");
    configuration->SetLanguage("nl-BE");
    EXPECT_EQ("no id", IdText(id));
    EXPECT_EQ(0u, service->ProjectData().Requests().Count());
}

// The id of a 201 answer is kept until another 201 replaces it; other answers leave it. It goes out only
// while the open project has consent, so another project never carries it.
TEST_F(ProjectDataOnPort443Test, TheProjectIdIsKeptReplacedAndNeverLent) {
    AddStoreys({0});
    const auto projectInfo = ProjectInfoService::GetInstance();
    EXPECT_EQ("no id", IdText(projectInfo->ShareProjectData("OnLoad")));
    projectInfo->SetConsent(true);
    const auto file = scratch.Path() / "first.hsproj";
    host->SaveProject(file);
    EXPECT_EQ(firstId, IdText(projectInfo->ShareProjectData("OnLoad")));

    const std::string other = std::string(R"({"ProjectId":")") + secondId + "\"}";
    for (const auto& answer :
         {standin::OrderedAnswer{200, "application/json", other},
          standin::OrderedAnswer{500, "text/html", "<html>down</html>"},
          standin::OrderedAnswer{201, "application/json", "not json"},
          standin::OrderedAnswer{201, "application/json", "{}"},
          standin::OrderedAnswer{201, "application/json", other + std::string(9 << 20, ' ')}}) {
        service->ProjectData().OrderAnswer(answer);
        EXPECT_EQ(firstId, IdText(projectInfo->ShareProjectData("OnSave")))
            << answer.status << " " << answer.body.substr(0, 20);
    }
    service->ProjectData().OrderAnswer(std::nullopt);
    service->ProjectData().SetProjectId(secondId);
    EXPECT_EQ(secondId, IdText(projectInfo->ShareProjectData("OnCtaCall")));
    const std::size_t sent = service->ProjectData().Requests().Count();
    EXPECT_EQ(7u, sent);

    host->NewProject("Not consented");
    AddStoreys({0});
    EXPECT_EQ("no id", IdText(projectInfo->ShareProjectData("OnLoad")));
    host->OpenProject(file);
    EXPECT_EQ(secondId, IdText(projectInfo->ShareProjectData("OnLoad")));
    EXPECT_EQ(sent + 1, service->ProjectData().Requests().Count());
}

struct OwnIdCase {
    std::string name;
    bool firstSaved;                             // the first project has a file
    bool secondSaved;                            // the second one too
    std::optional<standin::OrderedAnswer> second; // what the service answers the second project
    const char* secondId;                        // the id the second project gets, on each trigger
    const char* reopenedId;                      // the first project's id once reopened, the service down
};

void PrintTo(const OwnIdCase& c, std::ostream* os) {
    *os << c.name;
}

class OwnIdOnPort443Test : public ProjectDataOnPort443Test, public ::testing::WithParamInterface<OwnIdCase> {};

// An id belongs to the project it was answered for: another open project gets none until its own share
// has been answered, even with consent, and the saved project gets its id back when it is reopened.
TEST_P(OwnIdOnPort443Test, AnIdTravelsOnlyWithItsOwnProject) {
    const auto projectInfo = ProjectInfoService::GetInstance();
    const auto firstFile = scratch.Path() / "first.hsproj";
    const standin::OrderedAnswer down{500, "text/html", "<html>down</html>"};

    host->NewProject("First");
    AddStoreys({0});
    projectInfo->SetConsent(true);
    if (GetParam().firstSaved)
        host->SaveProject(firstFile);
    ASSERT_EQ(firstId, IdText(projectInfo->ShareProjectData("OnLoad")));

    host->NewProject("Second");
    AddStoreys({0});
    projectInfo->SetConsent(true);
    if (GetParam().secondSaved)
        host->SaveProject(scratch.Path() / "second.hsproj");
    service->ProjectData().SetProjectId(secondId);
    service->ProjectData().OrderAnswer(GetParam().second);
    for (const char* trigger : {"OnLoad", "OnSave", "OnCtaCall"})
        EXPECT_EQ(GetParam().secondId, IdText(projectInfo->ShareProjectData(trigger))) << trigger;

    if (!GetParam().firstSaved)
        return;
    host->OpenProject(firstFile);
    service->ProjectData().OrderAnswer(down);
    for (const char* trigger : {"OnLoad", "OnCtaCall"})
        EXPECT_EQ(GetParam().reopenedId, IdText(projectInfo->ShareProjectData(trigger))) << trigger;
}

INSTANTIATE_TEST_SUITE_P(
    Projects, OwnIdOnPort443Test,
    ::testing::Values(
        OwnIdCase{"SavedThenNewServiceDown", true, false, standin::OrderedAnswer{500, "text/html", "down"},
                  "no id", firstId},
        OwnIdCase{"SavedThenSavedServiceDown", true, true, standin::OrderedAnswer{500, "text/html", "down"},
                  "no id", firstId},
        OwnIdCase{"SavedThenNewNoAnswer", true, false,
                  standin::OrderedAnswer{201, "application/json", "{}"}, "no id", firstId},
        OwnIdCase{"UntitledThenUntitledServiceDown", false, false,
                  standin::OrderedAnswer{500, "text/html", "down"}, "no id", ""},
        // The second project's own id replaces the first one's, which the service must answer anew.
        OwnIdCase{"SavedThenNewAnswered", true, false, std::nullopt, secondId, "no id"}),
    [](const auto& info) { return info.param.name; });

} // namespace
