/*
 * Tests the building-material check against a simulated host. Each test seeds library textures and
 * surfaces through the fixture, runs CheckSurfaces, and reads back the project's materials, the
 * surfaces' add-on data, the undo history and the host's call log. Mark and CallCounts measure
 * that log, so a test can count only the calls that one check made. The service keeps
 * lastSurfaceCount between checks. Tests set that count, clear it with ResetSurfaceCount, or open
 * a new project, which decides whether the next check walks the surfaces at all.
 * TechnicalValueNumber is also tested on its own, and through metadata, for which entries become a
 * material's two technical values.
 */
#include "UpkeepFixture.hpp"

#include "HostInterface/HostErrors.hpp"

#include <map>
#include <string>
#include <vector>

using veltrano::services::BuildingMaterialService;
using veltrano::services::TechnicalValueNumber;

namespace {

// Adds call-counting helpers and a service object; gtest builds a new fixture, and so a new
// service, for each TEST_F.
class BuildingMaterialServiceTest : public UpkeepTest {
protected:
    // The number of calls so far, to count the calls after it.
    std::size_t Mark() const { return host->Calls().Calls().size(); }

    // How often each operation was called from the mark on.
    std::map<std::string, std::size_t> CallCounts(std::size_t mark) const {
        std::map<std::string, std::size_t> counts;
        // Binding with auto takes a copy of the log, so the loop counts one fixed list; a mark
        // equal to its size gives an empty map.
        const auto calls = host->Calls().Calls();
        for (std::size_t i = mark; i < calls.size(); ++i)
            ++counts[calls[i].operation];
        return counts;
    }

    BuildingMaterialService service;
};

TEST_F(BuildingMaterialServiceTest, ABrandSurfaceGetsABuildingMaterialOfItsOwn) {
    SeedTexture(TextureA, OneArticle);
    AddSurface("Glass", std::nullopt);
    // The path names TextureA's GUID before "_albedo" inside the brand folder, the form that leads
    // to a material. "Glass" was added first, so this surface is surface 2, as the expected text
    // shows.
    const Int32 brick = AddSurface("Gevel rood", BrandImage(std::string(TextureA) + "_albedo.jpg"));
    service.CheckSurfaces();

    ASSERT_EQ(1u, Materials().size());
    EXPECT_EQ("Gevel rood | veltrano | surface 2 | 2.35 | 7.5 | veltrano/GevelStenen | kode11=7.5 KODE1=F2,0 "
              "KODE2=IW2 | "
              "1 5757 5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B",
              MaterialText(*Materials()[0]));
    // The surface gets the same data text as the material, which marks it as handled for later
    // checks.
    EXPECT_EQ("1 5757 5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B",
              DataText(*Project().Attributes().Find(HostAttributeType_Surface, brick)));
    // Only the classification and the properties are undoable.
    ASSERT_EQ(1u, Project().History().Steps().size());
    EXPECT_EQ("props", Project().History().Steps()[0].name);
    // Both surfaces are counted, not only the brand one.
    EXPECT_EQ(2, service.lastSurfaceCount);
}

TEST_F(BuildingMaterialServiceTest, UndoingTheStepKeepsTheMaterialAndTakesBackItsClassification) {
    SeedTexture(TextureA, OneArticle);
    AddSurface("Gevel rood", BrandImage(std::string(TextureA) + "_albedo.jpg"));
    service.CheckSurfaces();
    // Undo takes back only the "props" step.
    ASSERT_TRUE(Project().History().Undo());
    ASSERT_EQ(1u, Materials().size());
    // The material keeps its name, index and both values, but its classification path and property
    // text are empty.
    EXPECT_EQ(
        "Gevel rood | veltrano | surface 1 | 2.35 | 7.5 | | | 1 5757 5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B",
        MaterialText(*Materials()[0]));
    EXPECT_TRUE(Project().Classifications().Systems().empty());
    EXPECT_TRUE(Project().Properties().AllGroups().empty());
    EXPECT_TRUE(Project().Properties().AllDefinitions().empty());
}

TEST_F(BuildingMaterialServiceTest, SurfacesThatShowNoBrandTextureOfTheProjectAreLeftAlone) {
    SeedTexture(TextureA, OneArticle);
    // A part under the null GUID, which a file name that names no GUID must not lead to.
    hostsim::StoredPart nullPart;
    // This unique id pairs the null GUID twice, so a lookup by the null GUID would find this part
    // and yield a material; the empty Materials check below rules that out.
    nullPart.ownUnId = "{00000000-0000-0000-0000-000000000000}-{00000000-0000-0000-0000-000000000000}";
    nullPart.sections.push_back(hostsim::StoredSection{FourCharCode("VLT1"), OneArticle});
    Project().Parts().Seed(nullPart);
    const std::string a = TextureA;
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> texture;
    };
    // Each case breaks one rule for a brand texture: the folder must be the brand folder exactly,
    // in its letter case, and the name must hold a non-null GUID before "_" whose part is in the
    // project.
    const Case cases[] = {
        {"no texture", std::nullopt},
        {"outside the brand folder", Project().Library().Root() / "other" / (a + "_albedo.jpg")},
        {"brand folder in other letter case", Project().Library().Root() / "Veltrano" / (a + "_albedo.jpg")},
        {"brand word in a longer folder name",
         Project().Library().Root() / "veltrano2" / (a + "_albedo.jpg")},
        {"file name without _", BrandImage(a + ".jpg")},
        {"no GUID before _", BrandImage("baksteen_albedo.jpg")},
        {"null GUID before _", BrandImage("00000000-0000-0000-0000-000000000000_albedo.jpg")},
        {"texture not in the project", BrandImage(std::string(TextureB) + "_albedo.jpg")},
    };
    for (const Case& c : cases)
        AddSurface(c.what, c.texture);
    service.CheckSurfaces();
    EXPECT_TRUE(Materials().empty());
    // No surface gets add-on data, so none of them counts as handled.
    for (const auto* surface : Project().Attributes().OfType(HostAttributeType_Surface))
        EXPECT_FALSE(surface->addOnData.has_value()) << surface->name;
    EXPECT_EQ(0u, host->Calls().Count("HostAttributeAdd"));
    // Only brand surfaces with a GUID are looked up.
    EXPECT_EQ(1u, host->Calls().Count("HostLibraryPartFind"));
}

TEST_F(BuildingMaterialServiceTest, AnUnchangedCountMakesOneCallAndVisitsNothing) {
    AddSurface("Gevel rood", BrandImage(std::string(TextureA) + "_albedo.jpg"));
    service.CheckSurfaces();
    EXPECT_TRUE(Materials().empty());
    // The texture arrives in the project, but the number of surfaces stays.
    SeedTexture(TextureA, OneArticle);
    const std::size_t mark = Mark();
    service.CheckSurfaces();
    // With the count unchanged, the check asks only for the count and walks no surface, so the
    // surface that was skipped before stays without a material.
    EXPECT_EQ((std::map<std::string, std::size_t>{{"HostAttributeCount", 1}}), CallCounts(mark));
    EXPECT_TRUE(Materials().empty());
    // A new surface changes the count: the surface skipped before is tried again.
    AddSurface("Glass", std::nullopt);
    service.CheckSurfaces();
    ASSERT_EQ(1u, Materials().size());
    EXPECT_EQ("Gevel rood", Materials()[0]->name);
}

TEST_F(BuildingMaterialServiceTest, TheResetMakesTheNextCheckVisitANewProject) {
    struct Case {
        bool reset;
        std::size_t materials;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.reset ? "reset" : "no reset");
        host->NewProject("first");
        AddSurface("Gevel", std::nullopt);
        // getInstance hands out the shared service. Its count is set to 0 so that the first
        // project's single surface is visited and the count becomes 1.
        const auto service = BuildingMaterialService::getInstance();
        service->lastSurfaceCount = 0;
        service->CheckSurfaces();
        // Another project with as many surfaces, one of them a brand surface.
        host->NewProject("second");
        SeedTexture(TextureA, OneArticle);
        AddSurface("Gevel rood", BrandImage(std::string(TextureA) + "_albedo.jpg"));
        // The second project also holds one surface, so without the reset the count matches and
        // nothing is visited: 0 materials. With the reset the brand surface gets its material.
        if (c.reset)
            BuildingMaterialService::ResetSurfaceCount();
        service->CheckSurfaces();
        EXPECT_EQ(c.materials, Materials().size());
    }
}

TEST_F(BuildingMaterialServiceTest, TwoArticlesGiveAMaterialWithoutValuesOrClassification) {
    SeedTexture(TextureA, TwoArticles);
    AddSurface("Gevel bont", BrandImage(std::string(TextureA) + "_albedo.jpg"));
    service.CheckSurfaces();
    ASSERT_EQ(1u, Materials().size());
    EXPECT_EQ("Gevel bont | veltrano | surface 1 | 0 | 0 | | | 1 5757 5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B",
              MaterialText(*Materials()[0]));
    // With two articles no undo step runs at all, so no classification system is made.
    EXPECT_EQ(0u, host->Calls().Count("HostRunAsUndoStep"));
    EXPECT_TRUE(Project().Classifications().Systems().empty());
}

TEST_F(BuildingMaterialServiceTest, APartWithoutMetadataGivesAPlainMaterial) {
    // A null metadata text stands for a part that has no metadata section.
    SeedTexture(TextureA, nullptr);
    AddSurface("Gevel", BrandImage(std::string(TextureA) + "_albedo.jpg"));
    service.CheckSurfaces();
    ASSERT_EQ(1u, Materials().size());
    // Without metadata the material still names the brand and the GUID, but both values are 0 and
    // it has no classification or properties.
    EXPECT_EQ("Gevel | veltrano | surface 1 | 0 | 0 | | | 1 5757 5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B",
              MaterialText(*Materials()[0]));
}

// The stored metadata is read no further than a package's metadata file may go, and whole or not at all: a
// larger section, or one that would cost more memory or nest deeper than a document may, gives the material
// of a part without metadata and a line in the debug output; one of exactly that size the material with the
// article's values.
TEST_F(BuildingMaterialServiceTest, AMetadataSectionOverTheCapOrRefusedIsNotRead) {
    const std::size_t cap = veltrano::models::MaxMetadataBytes;
    const std::string withoutMetadata =
        "Gevel | veltrano | surface 1 | 0 | 0 | | | 1 5757 5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B";
    // Builds one JSON object of exactly size bytes: a "Pad" string of 'p' characters, then
    // OneArticle without its first character. For size N, the padding holds N minus the head's 8
    // characters minus the tail's length.
    const auto padded = [](std::size_t size) {
        const std::string head = R"({"Pad":")";
        const std::string tail = std::string("\",") + (OneArticle + 1);
        return head + std::string(size - head.size() - tail.size(), 'p') + tail;
    };
    // Puts the given members ahead of OneArticle's own members in one object, so the article is
    // still there but the document as a whole is refused.
    const auto before = [](const std::string& members) { return "{" + members + "," + (OneArticle + 1); };
    std::string zeros = "0";
    // About a megabyte of text, under the size cap, but half a million array elements, which
    // breaks the memory limit instead.
    for (int i = 1; i < 500000; ++i)
        zeros += ",0";
    const struct {
        const char* what;
        std::string metadata;
        std::string material;
        std::string debug;
    } cases[] = {
        {"at the cap", padded(cap),
         "Gevel | veltrano | surface 1 | 2.35 | 7.5 | veltrano/GevelStenen | kode11=7.5 KODE1=F2,0 "
         "KODE2=IW2 | "
         "1 5757 5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B",
         ""},
        {"over the cap", padded(cap + 1), withoutMetadata,
         "A library part's texture metadata is not read: it holds 4194305 bytes, more than metadata may"},
        {"too costly", before(R"("Pad":[)" + zeros + "]"), withoutMetadata,
         "A library part's texture metadata is not read: reading it whole would take more memory than a JSON "
         "document may (40 MiB)"},
        {"too deep", before(R"("Pad":)" + std::string(70, '[') + std::string(70, ']')), withoutMetadata,
         "A library part's texture metadata is not read: it nests deeper than a JSON document may (64 "
         "levels)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->NewProject("p");
        // Each case gets a new project, a new classification service for it, and a cleared count,
        // so the check visits the one surface again.
        veltrano::services::ClassificationService::ResetInstance();
        BuildingMaterialService::ResetSurfaceCount();
        // Only debug output written after this point is searched, so messages from earlier cases
        // do not count.
        const std::size_t debugBefore = host->Outputs().DebugText().size();
        SeedTexture(TextureA, c.metadata.c_str());
        AddSurface("Gevel", BrandImage(std::string(TextureA) + "_albedo.jpg"));
        BuildingMaterialService().CheckSurfaces();
        ASSERT_EQ(1u, Materials().size());
        EXPECT_EQ(c.material, MaterialText(*Materials()[0]));
        const std::string debug = host->Outputs().DebugText().substr(debugBefore);
        // For the case at the cap, the test asserts only that no refusal message appears.
        if (c.debug.empty())
            EXPECT_EQ(debug.find("metadata is not read"), std::string::npos) << debug;
        else
            EXPECT_NE(debug.find(c.debug), std::string::npos) << debug;
    }
}

TEST_F(BuildingMaterialServiceTest, TwoSurfacesOfOneTextureGetAMaterialEach) {
    SeedTexture(TextureA, OneArticle);
    // The import writes the GUID in upper case; a lower-case one names the same texture and is kept as it is.
    const std::string lower = "5b7f3c9a-1d2e-4f60-8a9b-0c1d2e3f4a5b";
    AddSurface("Gevel noord", BrandImage(std::string(TextureA) + "_albedo.jpg"));
    AddSurface("Gevel zuid", BrandImage(lower + "_albedo.jpg"));
    service.CheckSurfaces();
    // The lower-case GUID finds the same part, so both surfaces get the article's values.
    ASSERT_EQ(2u, Materials().size());
    EXPECT_EQ("Gevel noord | veltrano | surface 1 | 2.35 | 7.5 | veltrano/GevelStenen | kode11=7.5 "
              "KODE1=F2,0 KODE2=IW2 | "
              "1 5757 5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B",
              MaterialText(*Materials()[0]));
    // The second material's data keeps the GUID as the file name wrote it, in lower case.
    EXPECT_EQ("Gevel zuid | veltrano | surface 2 | 2.35 | 7.5 | veltrano/GevelStenen | kode11=7.5 KODE1=F2,0 "
              "KODE2=IW2 | "
              "1 5757 " +
                  lower,
              MaterialText(*Materials()[1]));
    // One classification system for both, and one definition per value the material does not hold: the
    // definitions leave out "KODE11" in capitals only.
    EXPECT_EQ(1u, Project().Classifications().Systems().size());
    EXPECT_EQ(3u, Project().Properties().AllDefinitions().size());
}

// Surfaces of two textures in turn: each texture's part is looked up and its metadata read once, and its
// surfaces get their materials together, in the order of the texture's first surface.
TEST_F(BuildingMaterialServiceTest, SurfacesOfTwoTexturesInTurnAreHandledTextureByTexture) {
    SeedTexture(TextureA, OneArticle);
    SeedTexture(TextureB, TwoArticles);
    const std::string a = std::string(TextureA) + "_albedo.jpg";
    const std::string b = std::string(TextureB) + "_albedo.jpg";
    AddSurface("Gevel 1", BrandImage(a));
    AddSurface("Plint 1", BrandImage(b));
    AddSurface("Gevel 2", BrandImage(a));
    AddSurface("Plint 2", BrandImage(b));
    // Only the calls made by this check are counted.
    const std::size_t mark = Mark();
    service.CheckSurfaces();
    std::vector<std::string> made;
    for (const auto* material : Materials())
        made.push_back(material->name + " surface " + std::to_string(material->surfaceIndex) + " " +
                       Number(material->technicalValue13) + " " + material->addOnData->bytes.substr(0, 8));
    // The materials come grouped by texture, A's surfaces 1 and 3 before B's surfaces 2 and 4. B's
    // two articles give value 0, and each material's data starts with its own texture's GUID.
    EXPECT_EQ((std::vector<std::string>{"Gevel 1 surface 1 2.35 5B7F3C9A", "Gevel 2 surface 3 2.35 5B7F3C9A",
                                        "Plint 1 surface 2 0 0A1B2C3D", "Plint 2 surface 4 0 0A1B2C3D"}),
              made);
    const auto counts = CallCounts(mark);
    // One lookup and one section read per texture, not per surface.
    EXPECT_EQ(2u, counts.at("HostLibraryPartFind"));
    EXPECT_EQ(2u, counts.at("HostLibraryPartReadSection"));
    // Two data writes per brand surface, one to the material and one to the surface: 4 × 2 = 8.
    EXPECT_EQ(8u, counts.at("HostAttributeWriteAddOnData"));
}

TEST_F(BuildingMaterialServiceTest, ASurfaceThatHasItsMaterialIsNotHandledAgain) {
    SeedTexture(TextureA, OneArticle);
    AddSurface("Gevel", BrandImage(std::string(TextureA) + "_albedo.jpg"));
    service.CheckSurfaces();
    AddSurface("Glass", std::nullopt);
    const std::size_t mark = Mark();
    service.CheckSurfaces();
    EXPECT_EQ(1u, Materials().size());
    // The new count sends the check over the surfaces again, but only the brand surface's data is
    // read; it already holds data, so no material is added.
    EXPECT_EQ((std::map<std::string, std::size_t>{
                  {"HostAttributeCount", 1}, {"HostAttributeForEach", 1}, {"HostAttributeReadAddOnData", 1}}),
              CallCounts(mark));
}

TEST_F(BuildingMaterialServiceTest, AFailedAddStillMarksTheSurface) {
    struct Case {
        const char* what;
        bool nameTaken;
    };
    for (const Case c : {Case{"failure on demand", false}, Case{"name taken", true}}) {
        SCOPED_TRACE(c.what);
        host->NewProject(c.what);
        SeedTexture(TextureA, OneArticle);
        const Int32 surface = AddSurface("Gevel", BrandImage(std::string(TextureA) + "_albedo.jpg"));
        if (c.nameTaken) {
            hostsim::StoredAttribute existing;
            existing.typeId = HostAttributeType_BuildingMaterial;
            existing.name = "Gevel";
            ASSERT_EQ(NoError, Project().Attributes().Seed(existing));
        } else {
            // The first HostAttributeAdd fails with -42; in the other case the add fails because a
            // material of that name exists.
            host->Fail("HostAttributeAdd", -42, std::nullopt, 1);
        }
        veltrano::services::ClassificationService::ResetInstance();
        // Each case runs in a new project, so the classification service and the count start over.
        service.lastSurfaceCount = 0;
        service.CheckSurfaces();
        EXPECT_EQ(c.nameTaken ? 1u : 0u, Materials().size());
        if (c.nameTaken) {
            // The material that already bore the name is not given this surface's data.
            EXPECT_FALSE(Materials()[0]->addOnData.has_value());
        }
        // The surface is written in both cases, so a failed add still leaves it handled and later
        // checks skip it.
        EXPECT_EQ("1 5757 5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B",
                  DataText(*Project().Attributes().Find(HostAttributeType_Surface, surface)));
        // The classification step still ran, with a record that names no material.
        EXPECT_EQ(1u, Project().History().Steps().size());
    }
}

TEST_F(BuildingMaterialServiceTest, AFailedCountChangesNothing) {
    AddSurface("Gevel", std::nullopt);
    service.lastSurfaceCount = 5;
    host->Fail("HostAttributeCount", -42, std::nullopt, 1);
    service.CheckSurfaces();
    // A failed count leaves the stored count as it was, and no surface is walked.
    EXPECT_EQ(5, service.lastSurfaceCount);
    EXPECT_EQ(0u, host->Calls().Count("HostAttributeForEach"));
}

TEST_F(BuildingMaterialServiceTest, AThousandSurfacesAreVisitedInOnePass) {
    SeedTexture(TextureA, OneArticle);
    for (int i = 0; i < 1000; ++i) {
        // Surfaces 0, 100, …, 900 are the 10 brand surfaces; the rest point outside the brand
        // folder.
        const bool brand = i % 100 == 0;
        AddSurface("Surface " + std::to_string(i),
                   brand ? std::optional(BrandImage(std::string(TextureA) + "_albedo.jpg"))
                         : std::optional(Project().Library().Root() / "other" /
                                         ("image" + std::to_string(i) + ".jpg")));
    }
    const std::size_t mark = Mark();
    service.CheckSurfaces();
    EXPECT_EQ(10u, Materials().size());
    // Per texture: its part and its metadata, once. Per brand surface: the data test, the material, its
    // step, the two data writes. Inside the step: the classification once per project, then per material
    // its classification and the properties.
    EXPECT_EQ((std::map<std::string, std::size_t>{
                  {"HostAttributeCount", 1},
                  {"HostAttributeForEach", 1},
                  {"HostAttributeReadAddOnData", 10},
                  {"HostLibraryPartFind", 1},
                  {"HostLibraryPartReadSection", 1},
                  {"HostAttributeAdd", 10},
                  {"HostRunAsUndoStep", 10},
                  {"HostAttributeWriteAddOnData", 20},
                  {"HostClassificationSystemRead", 1},
                  {"HostClassificationSystemAdd", 1},
                  {"HostClassificationItemRead", 2},
                  {"HostClassificationItemAdd", 2},
                  {"HostAttributeListClassifications", 10},
                  {"HostAttributeClassify", 10},
                  {"HostPropertyGroups", 10},
                  {"HostPropertyGroupAdd", 1},
                  {"HostPropertyDefinitions", 20},
                  {"HostPropertyDefinitionAdd", 3},
                  {"HostAttributeWriteProperty", 30},
              }),
              CallCounts(mark));

    // With the count now 1000 and unchanged, a second check asks only for the count.
    const std::size_t again = Mark();
    service.CheckSurfaces();
    EXPECT_EQ((std::map<std::string, std::size_t>{{"HostAttributeCount", 1}}), CallCounts(again));
}

TEST(TechnicalValueNumberTest, ReadsTheNumberAtTheStartWithCommaOrPoint) {
    struct Case {
        const char* text;
        double expected;
    };
    // The number is read from the start of the text, after any spaces, with a comma or a point as
    // decimal mark, and stops at anything else. "2,35,7" stops at the second comma. Text with no
    // number, NaN, infinity and overflow all give 0.
    const Case cases[] = {
        {"2,35", 2.35}, {"2.35", 2.35},  {"  7", 7.0},   {"-0,5", -0.5}, {"+4", 4.0},
        {"3 cm", 3.0},  {"1,5e1", 15.0}, {"abc", 0.0},   {"", 0.0},      {"+-1", 0.0},
        {"nan", 0.0},   {"inf", 0.0},    {"1e999", 0.0}, {".5", 0.5},    {"2,35,7", 2.35},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, TechnicalValueNumber(GS::UniString(c.text))) << c.text;
}

TEST_F(BuildingMaterialServiceTest, TheTwoValuesAreFoundInAnyLetterCaseFirstOneWins) {
    struct Case {
        const char* technicalInfo;
        const char* expected; // KODE13 | KODE11
    };
    const Case cases[] = {
        {R"([{"Id":"KODE13","Value":"2,35"},{"Id":"KODE11","Value":"2.35"}])", "2.35 | 2.35"},
        {R"([{"Id":"kode13","Value":"1"},{"Id":"Kode11","Value":"2"}])", "1 | 2"},
        {R"([{"Id":"KODE13","Value":"maat 5"},{"Value":"9"},{"Id":"KODE11","Value":"4"},{"Id":"KODE11","Value":"8"}])",
         "0 | 4"},
        {R"([{"Id":"KODE1","Value":"5"}])", "0 | 0"},
        {R"([])", "0 | 0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own GUID, ending in 1 to 5, so each surface reads its own texture.
        const std::string guid = "00000000-0000-4000-8000-00000000000" + std::to_string(++n);
        // Wraps the case's entries in the TechnicalInfo of a single article.
        const std::string metadata =
            R"({"ArticleMix":[{"TechnicalInfo":)" + std::string(c.technicalInfo) + "}]}";
        SeedTexture(guid, metadata.c_str());
        AddSurface("Surface " + std::to_string(n), BrandImage(guid + "_albedo.jpg"));
    }
    service.CheckSurfaces();
    ASSERT_EQ(std::size(cases), Materials().size());
    // In the third case the first KODE13 holds "maat 5", which reads as 0. No later KODE13
    // replaces it, the entry without an Id is passed over, and of the two KODE11 entries only the
    // first, 4, is used.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].expected,
                  Number(Materials()[i]->technicalValue13) + " | " + Number(Materials()[i]->technicalValue11))
            << cases[i].technicalInfo;
}

} // namespace
