#include "upkeep/UpdateService.hpp"

#include "UpkeepTestSupport.hpp"

#include "Srv_ConfigurationService.hpp"

#include "testing/LoopbackTlsServer.hpp"
#include "testing/TestCertificates.hpp"

#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostErrors.hpp"
#include "HostInterface/LibraryRecords.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using veltrano::services::UpdateService;

namespace {

// The unique id of the host's built-in part 183 with a null revision: the parent of every texture part.
constexpr const char* textureParent =
    "{F7CE8703-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}";
constexpr const char* otherParent =
    "{0A0B0C0D-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}";
const std::string idA = "6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7";
const std::string idB = "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D";
constexpr const char* comment = "Library Part written by veltrano texture generator";
constexpr const char* withdrawn = "Veltrano texture no longer available";
const GSType metadataType = FourCharCode("VLT1");
const GSType commentType = FourCharCode("CTXT");

// A texture's metadata section as the import writes it, with a member that the add-on does not know.
std::string Metadata(const std::string& id, const std::string& product,
                     const std::string& validUntil = R"(,"ValidUntil":"2030-12-31T00:00:00Z")") {
    return R"({"TextureId":")" + id + R"(","ProductType":")" + product + "\"" + validUntil +
           R"(,"Extra":[1,2]})";
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A validation run: each removed texture as "[material TextureId]", "no value" for the empty optional, or
// "failed: " and the message the user reads when the check could not be made.
std::string RunValidation() {
    try {
        const auto result = UpdateService::getInstance()->ValidateTextures();
        if (!result)
            return "no value";
        std::string text;
        for (const auto& removed : *result)
            text += "[" + removed.first.ToUtf8() + " " +
                    APIGuid2GSGuid(removed.second).ToUniString().ToUtf8() + "]";
        return text;
    } catch (const GS::GeneralException& failure) {
        return "failed: " + failure.GetMessage().ToUtf8();
    }
}

class UpdateProjectTest : public upkeeptest::UpkeepTest {
protected:
    // A saved texture part with the import's comment and the given metadata sections.
    Int32 AddTexturePart(const std::string& id, const std::vector<std::string>& metadata,
                         const char* parent = textureParent) {
        return SeedTexturePart(id, "Texture " + id, comment, metadata, parent);
    }
    // A saved texture part of the name, with the comment and the given metadata sections.
    Int32 SeedTexturePart(const std::string& id, const std::string& name, const std::string& partComment,
                          const std::vector<std::string>& metadata, const char* parent = textureParent) {
        hostsim::StoredPart part;
        part.typeId = HostLibraryPartType_Object;
        part.documentName = GS::UniString(name.c_str());
        part.folder = host->Project().Library().Root();
        part.ownUnId = "{" + id + "}-{" + id + "}";
        part.parentUnId = parent;
        part.sections.push_back({commentType, partComment});
        for (const std::string& document : metadata)
            part.sections.push_back({metadataType, document});
        return host->Project().Parts().Seed(part);
    }
    void AddMaterial(const std::string& name, std::optional<std::string> data) {
        hostsim::StoredAttribute material;
        material.typeId = HostAttributeType_BuildingMaterial;
        material.name = name;
        if (data)
            material.addOnData = hostsim::StoredAddOnData{1, 0x5757, *data};
        ASSERT_EQ(NoError, host->Project().Attributes().Seed(material));
    }
    std::string Section(Int32 index, GSType type) {
        return host->Project().Parts().Saved()[static_cast<std::size_t>(index) - 1].FindSection(type)->data;
    }
    // Each used texture as "<id> in part <index> section <n>: <materials>", where n numbers the part's
    // metadata sections from 0: where the check found the texture's metadata and who uses it.
    std::vector<std::string> Uses() {
        std::vector<std::string> uses;
        for (const auto& texture : UpdateService::getInstance()->collectInstalledTextures()) {
            const std::string id = texture.textureId.ToUniString().ToUtf8();
            std::string text = (id == idA   ? "A"
                                : id == idB ? "B"
                                            : id) +
                               " in part " + std::to_string(texture.partIndex) + " section " +
                               std::to_string(texture.metadataSection.reserved[0]) + ":";
            for (const auto& material : texture.materials)
                text += " " + material.ToUtf8();
            uses.push_back(text);
        }
        return uses;
    }
};

// Texture parts count by their parent and their metadata; building materials by the TextureId in their data;
// the first texture in part and section order wins.
TEST_F(UpdateProjectTest, UsesAreTheBuildingMaterialsOfInstalledTextures) {
    AddTexturePart(idA, {Metadata(idA, "first"), Metadata(idB, "second section")});
    AddTexturePart(idA, {Metadata(idA, "later part")});
    AddTexturePart("0D0D0D0D-0000-4000-8000-000000000001",
                   {Metadata("0D0D0D0D-0000-4000-8000-000000000001", "other parent")}, otherParent);
    AddTexturePart("0D0D0D0D-0000-4000-8000-000000000002", {R"({"ProductType":"no id"})", "not json"});
    AddMaterial("Plaster", std::nullopt);
    AddMaterial("Brick A", idA);
    AddMaterial("Brick B", idB);
    AddMaterial("Foreign", "0D0D0D0D-0000-4000-8000-000000000001");
    AddMaterial("Garbage", "not a guid");
    AddMaterial("Brick A lower case", "6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7");
    // One entry per texture, in the order of first use, with every material that uses it; the metadata of
    // B lies in A's part, its second section.
    EXPECT_EQ((std::vector<std::string>{"A in part 1 section 0: Brick A Brick A lower case",
                                        "B in part 1 section 1: Brick B"}),
              Uses());
}

// A metadata section is read no further than a package's metadata file may go: one larger than that counts
// as unreadable, one of exactly that size still counts.
TEST_F(UpdateProjectTest, AMetadataSectionOverTheCapIsPassedOver) {
    const auto padded = [](const std::string& id, const std::string& product, std::size_t size) {
        const std::string document = Metadata(id, product);
        const std::string head = R"({"Pad":")";
        const std::string tail = "\"," + document.substr(1);
        return head + std::string(size - head.size() - tail.size(), 'p') + tail;
    };
    const std::size_t cap = veltrano::models::MaxMetadataBytes;
    AddTexturePart(idA, {padded(idA, "over the cap", cap + 1), Metadata(idA, "next section")});
    AddTexturePart(idB, {padded(idB, "at the cap", cap)});
    ASSERT_EQ(cap + 1, Section(1, metadataType).size());
    ASSERT_EQ(cap, Section(2, metadataType).size());
    AddMaterial("Brick A", idA);
    AddMaterial("Brick B", idB);
    EXPECT_EQ((std::vector<std::string>{"A in part 1 section 1: Brick A", "B in part 2 section 0: Brick B"}),
              Uses());
}

// When the parts cannot be counted, nothing else is asked of the host.
TEST_F(UpdateProjectTest, NoPartCountNoUses) {
    AddTexturePart(idA, {Metadata(idA, "first")});
    AddMaterial("Brick A", idA);
    host->Fail("HostLibraryPartTotal", -1);
    EXPECT_EQ(std::vector<std::string>{}, Uses());
    EXPECT_EQ(0u, host->Calls().Count("HostAttributeForEach"));
    EXPECT_EQ(0u, host->Calls().Count("HostLibraryPartAt"));
}

// A part or a material that cannot be read is passed over; the others still count.
TEST_F(UpdateProjectTest, UnreadablePartsSectionsAndMaterialsArePassedOver) {
    const struct {
        const char* operation;
        std::optional<std::string> arguments;
        std::vector<std::string> uses;
    } cases[] = {
        {"HostLibraryPartAt", "1", {"B in part 2 section 0: Brick B"}},
        {"HostLibraryPartSectionHeaders", "2", {"A in part 1 section 0: Brick A"}},
        {"HostLibraryPartReadSection", "1 VLT1", {"B in part 2 section 0: Brick B"}},
        {"HostAttributeRead", "12 1", {"B in part 2 section 0: Brick B"}},
        {"HostAttributeReadAddOnData", "12 2", {"A in part 1 section 0: Brick A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        host->NewProject("p");
        AddTexturePart(idA, {Metadata(idA, "a")});
        AddTexturePart(idB, {Metadata(idB, "b")});
        AddMaterial("Brick A", idA);
        AddMaterial("Brick B", idB);
        host->ClearFailures();
        host->Fail(c.operation, -1, c.arguments);
        EXPECT_EQ(c.uses, Uses());
    }
}

class UpdateServiceOnPort443Test : public upkeeptest::WithServices<UpdateProjectTest> {
protected:
    std::vector<std::string> Requests() { return service->Validation().Requests().All(); }
};

// Without a brand texture in use nothing is sent.
TEST_F(UpdateServiceOnPort443Test, NoBrandTextureNoRequest) {
    AddTexturePart(idA, {Metadata(idA, "a")});
    AddMaterial("Plaster", std::nullopt);
    AddMaterial("Brick B", idB);
    EXPECT_EQ("no value", RunValidation());
    EXPECT_EQ(0u, service->Validation().Requests().Count());
}

// Materials of one texture send its id once; each material of a withdrawn texture is listed once, by its own
// name, however often the answer names the texture; each texture's part is looked up and marked once.
TEST_F(UpdateServiceOnPort443Test, EachTextureIsSentOnceAndEachOfItsMaterialsListedOnce) {
    const Int32 partA = AddTexturePart(idA, {Metadata(idA, "a")});
    const Int32 partB = AddTexturePart(idB, {Metadata(idB, "b")});
    AddMaterial("Gevel", idA);
    AddMaterial("Plint", idB);
    AddMaterial("Gevel2", idA);
    service->Validation().OrderAnswer(standin::OrderedAnswer{
        200, "application/json",
        R"([{"Id":")" + idA + R"(","State":"Removed"},{"Id":")" + idB + R"(","State":"Removed"},)" +
            R"({"Id":")" + idA + R"(","State":"Removed"}])"});

    const std::size_t mark = host->Calls().Size();
    EXPECT_EQ("[Gevel " + idA + "][Gevel2 " + idA + "][Plint " + idB + "]", RunValidation());
    const std::string body = "[\"" + idA + "\",\"" + idB + "\"]";
    EXPECT_EQ(std::vector<std::string>{upkeeptest::RequestHead("/api/textures/validate", body.size()) + body},
              Requests());
    EXPECT_EQ(withdrawn, Section(partA, commentType));
    EXPECT_EQ(withdrawn, Section(partB, commentType));
    EXPECT_EQ(Metadata(idA, "a"), Section(partA, metadataType));
    std::size_t finds = 0;
    std::size_t replacements = 0;
    for (const auto& call : host->Calls().CallsSince(mark)) {
        finds += call.operation == "HostLibraryPartFind";
        replacements += call.operation == "HostLibraryPartReplaceSection";
    }
    EXPECT_EQ(2u, finds);
    EXPECT_EQ(2u, replacements);
}

// Each texture's metadata is read once while the uses are collected, and once more only to be rewritten.
TEST_F(UpdateServiceOnPort443Test, ARenewedTextureIsLookedUpAndRewrittenOnce) {
    const Int32 part = AddTexturePart(idA, {Metadata(idA, "a")});
    for (const char* name : {"Gevel 1", "Gevel 2", "Gevel 3"})
        AddMaterial(name, idA);
    service->Validation().SetState(idA, {"Valid", "2041-06-30T00:00:00Z"});
    const std::size_t mark = host->Calls().Size();
    EXPECT_EQ("", RunValidation());
    std::map<std::string, std::size_t> counts;
    for (const auto& call : host->Calls().CallsSince(mark))
        if (call.operation.starts_with("HostLibraryPart") && call.operation != "HostLibraryPartAt")
            ++counts[call.operation == "HostLibraryPartFind" || call.arguments.empty()
                         ? call.operation
                         : call.operation + " " + call.arguments];
    // Collecting: the count and the section list; the metadata read to collect and read again to rewrite
    // it; the comment read to see whether it carries the withdrawn notice.
    EXPECT_EQ((std::map<std::string, std::size_t>{{"HostLibraryPartTotal", 1},
                                                  {"HostLibraryPartSectionHeaders 1", 1},
                                                  {"HostLibraryPartReadSection 1 VLT1", 2},
                                                  {"HostLibraryPartFind", 1},
                                                  {"HostLibraryPartReadSection 1 CTXT", 1},
                                                  {"HostLibraryPartReplaceSection 1 VLT1", 1}}),
              counts);
    EXPECT_EQ(R"({"TextureId":")" + idA + R"(","ProductType":"a","ValidUntil":"2041-06-30T00:00:00Z"})",
              Section(part, metadataType));
}

struct AnswerCase {
    std::string name;
    int status;
    std::string answer; // "%" stands for the texture's id
    std::string metadata;
    std::string comment;
    std::string result;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateAnswerOnPort443Test : public UpdateServiceOnPort443Test,
                                  public ::testing::WithParamInterface<AnswerCase> {};

std::string WithId(std::string text) {
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + idA.size()))
        text.replace(at, 1, idA);
    return text;
}

// Only "Valid" with a later date renews the metadata and only "Removed" marks the part, and only in a 200
// answer; everything else leaves the part as it was.
TEST_P(UpdateAnswerOnPort443Test, TheAnswerDecidesWhatChanges) {
    const Int32 part = AddTexturePart(idA, {Metadata(idA, "a")});
    AddMaterial("Brick A", idA);
    service->Validation().OrderAnswer(
        standin::OrderedAnswer{GetParam().status, "application/json", WithId(GetParam().answer)});

    EXPECT_EQ(WithId(GetParam().result), RunValidation());
    EXPECT_EQ(1u, service->Validation().Requests().Count());
    EXPECT_EQ(WithId(GetParam().metadata), Section(part, metadataType));
    EXPECT_EQ(GetParam().comment, Section(part, commentType));
    // The saved part on disk holds the same.
    const auto& saved = host->Project().Parts().Saved()[0];
    EXPECT_EQ(WithId(GetParam().metadata), ReadFile(saved.SectionFile(metadataType)));
}

// n copies of the item, comma-separated.
std::string ManyItems(const std::string& item, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i == 0 ? "" : ",") + item;
    return text;
}

const std::string stored =
    R"({"TextureId":"%","ProductType":"a","ValidUntil":"2030-12-31T00:00:00Z","Extra":[1,2]})";
const std::string noAnswer =
    "failed: The textures could not be checked: no complete answer came from the texture service.";
const std::string notAList =
    "failed: The textures could not be checked: the texture service's answer is not a list of textures.";
const std::string tooCostly =
    "failed: The textures could not be checked: the texture service's answer is "
    "refused: reading it whole would take more memory than a JSON document may (40 MiB).";
const std::string tooDeep =
    "failed: The textures could not be checked: the texture service's answer is refused: "
    "it nests deeper than a JSON document may (64 levels).";

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateAnswerOnPort443Test,
    ::testing::Values(
        AnswerCase{"LaterDate", 200, R"([{"Id":"%","State":"Valid","ValidUntil":"2040-01-31T00:00:00Z"}])",
                   R"({"TextureId":"%","ProductType":"a","ValidUntil":"2040-01-31T00:00:00Z"})", comment, ""},
        AnswerCase{"EqualDate", 200, R"([{"Id":"%","State":"Valid","ValidUntil":"2030-12-31T00:00:00Z"}])",
                   stored, comment, ""},
        AnswerCase{"EarlierDate", 200, R"([{"Id":"%","State":"Valid","ValidUntil":"2029-01-01T00:00:00Z"}])",
                   stored, comment, ""},
        AnswerCase{"ValidWithoutDate", 200, R"([{"Id":"%","State":"Valid"}])", stored, comment, ""},
        AnswerCase{"LowerCaseValid", 200,
                   R"([{"Id":"%","State":"valid","ValidUntil":"2040-01-31T00:00:00Z"}])", stored, comment,
                   ""},
        AnswerCase{"ToUpdate", 200, R"([{"Id":"%","State":"ToUpdate"}])", stored, comment, ""},
        AnswerCase{"OtherState", 200, R"([{"Id":"%","State":"Withdrawn"}])", stored, comment, ""},
        AnswerCase{"NoState", 200, R"([{"Id":"%"}])", stored, comment, ""},
        AnswerCase{"NoId", 200, R"([{"State":"Removed"}])", stored, comment, ""},
        AnswerCase{"LowerCaseIdKey", 200, R"([{"id":"%","State":"Removed"}])", stored, comment, ""},
        AnswerCase{"UnknownId", 200, R"([{"Id":"00000000-0000-4000-8000-000000000009","State":"Removed"}])",
                   stored, comment, ""},
        AnswerCase{"Removed", 200, R"([{"Id":"%","State":"Removed"}])", stored, withdrawn, "[Brick A %]"},
        AnswerCase{"EmptyList", 200, "[]", stored, comment, ""},
        AnswerCase{"NullMembers", 200, R"([{"Id":null,"State":"Removed"},{"Id":"%","State":null}])", stored,
                   comment, ""},
        // A check that could not be made changes nothing and says so, instead of an empty list.
        AnswerCase{
            "Status201", 201, R"([{"Id":"%","State":"Removed"}])", stored, comment,
            "failed: The textures could not be checked: the texture service answered with status 201."},
        AnswerCase{
            "Status500", 500, R"([{"Id":"%","State":"Removed"}])", stored, comment,
            "failed: The textures could not be checked: the texture service answered with status 500."},
        AnswerCase{
            "Status500Empty", 500, "", stored, comment,
            "failed: The textures could not be checked: the texture service answered with status 500."},
        AnswerCase{"NotJson", 200, "<html>busy</html>", stored, comment, notAList},
        AnswerCase{"Truncated", 200, R"([{"Id":"%","State":"Removed"})", stored, comment, notAList},
        AnswerCase{"EmptyBody", 200, "", stored, comment, notAList},
        AnswerCase{"Object", 200, R"({"Id":"%","State":"Removed"})", stored, comment, notAList},
        // The answer is read to its end: a zero byte does not hide the list that follows it.
        AnswerCase{"ZeroByteThenMore", 200,
                   std::string(R"([{"Id":"%"}])") + '\0' + R"([{"Id":"%","State":"Removed"}])", stored, comment,
                   notAList},
        AnswerCase{"TextAfterTheList", 200, R"([{"Id":"%"}] [{"Id":"%","State":"Removed"}])", stored, comment,
                   notAList},
        AnswerCase{"Text", 200, R"("Removed")", stored, comment, notAList},
        // An answer is valid UTF-8 without a lone surrogate, or it is no JSON text.
        AnswerCase{"RemovedWithOverlongBytes", 200, "[{\"Id\":\"%\",\"State\":\"Removed\xC0\xAF\"}]", stored,
                   comment, notAList},
        AnswerCase{"RemovedWithALoneLowSurrogate", 200, R"([{"Id":"%","State":"Removed\uDC00"}])", stored,
                   comment, notAList},
        AnswerCase{"NumberItem", 200, "[1]", stored, comment, notAList},
        AnswerCase{"NullItem", 200, "[null]", stored, comment, notAList},
        AnswerCase{"NumberId", 200, R"([{"Id":5,"State":"Removed"}])", stored, comment, notAList},
        // An Id that is no GUID is an item that matches nothing.
        AnswerCase{"IdNoGuid", 200, R"([{"Id":"brick","State":"Removed"}])", stored, comment, ""},
        AnswerCase{"NumberState", 200, R"([{"Id":"%","State":1}])", stored, comment, notAList},
        // A date of another type than text makes no item; a text that names no date is a date left unset.
        AnswerCase{"NumberDate", 200, R"([{"Id":"%","State":"Valid","ValidUntil":20400131}])", stored,
                   comment, notAList},
        AnswerCase{"DateNoDate", 200, R"([{"Id":"%","State":"Valid","ValidUntil":"soon"}])", stored, comment,
                   ""},
        // One bad item spoils the answer: nothing of it is applied, the good item before it neither.
        AnswerCase{"GoodThenBad", 200, R"([{"Id":"%","State":"Removed"},{"Id":"%","State":true}])", stored,
                   comment, notAList},
        // Answers of real size are read whole: the withdrawn texture after 20,000 other items is marked.
        AnswerCase{"RemovedAfter20000Items", 200,
                   "[" +
                       ManyItems(R"({"Id":"00000000-0000-4000-8000-000000000009","State":"Valid"})", 20000) +
                       R"(,{"Id":"%","State":"Removed"}])",
                   stored, withdrawn, "[Brick A %]"},
        // An answer that would cost more memory than a document may is refused whole, never cut.
        AnswerCase{"RemovedAfterTooManyItems", 200,
                   "[" + ManyItems("{}", 1000000) + R"(,{"Id":"%","State":"Removed"}])", stored, comment,
                   tooCostly},
        // So is one that nests deeper than a document may, and the message says which limit it passed.
        AnswerCase{"NestedTooDeep", 200,
                   std::string(100, '[') + R"({"Id":"%","State":"Removed"})" + std::string(100, ']'), stored,
                   comment, tooDeep},
        AnswerCase{"Huge", 200, "[" + std::string(9 * 1024 * 1024, ' ') + R"({"Id":"%","State":"Removed"}])",
                   stored, comment, noAnswer}),
    [](const auto& info) { return info.param.name; });

// A language without a service address sends nothing, changes nothing and says that it could not check.
TEST_F(UpdateServiceOnPort443Test, NoServiceAddressNoRequest) {
    const Int32 part = AddTexturePart(idA, {Metadata(idA, "a")});
    AddMaterial("Brick A", idA);
    service->Validation().SetState(idA, {"Removed", std::nullopt});
    const auto configuration = zorvane::services::ConfigurationService::getInstance();
    configuration->SetLanguage("xx-XX");
    const std::string result = RunValidation();
    configuration->SetLanguage("nl-BE");
    EXPECT_EQ("failed: The textures could not be checked: no address of the texture service is set for the "
              "current language.",
              result);
    EXPECT_EQ(0u, service->Validation().Requests().Count());
    EXPECT_EQ(comment, Section(part, commentType));
}

// A metadata section without a date is always renewed; keys it lacks stay absent.
TEST_F(UpdateServiceOnPort443Test, MetadataWithoutDateIsAlwaysRenewed) {
    const Int32 part = AddTexturePart(idA, {R"({"TextureId":")" + idA + R"("})"});
    AddMaterial("Brick A", idA);
    service->Validation().SetState(idA, {"Valid", "2029-02-01T00:00:00Z"});
    EXPECT_EQ("", RunValidation());
    EXPECT_EQ(R"({"TextureId":")" + idA + R"(","ValidUntil":"2029-02-01T00:00:00Z"})",
              Section(part, metadataType));
}

// Through the service's own answers: the withdrawn texture is marked and reported, the valid one renewed.
TEST_F(UpdateServiceOnPort443Test, AValidationRunMarksTheWithdrawnAndRenewsTheValid) {
    const Int32 partA = AddTexturePart(idA, {Metadata(idA, "a")});
    const Int32 partB = AddTexturePart(idB, {Metadata(idB, "b")});
    AddMaterial("Brick A", idA);
    AddMaterial("Brick B", idB);
    service->Validation().SetState(idA, {"Valid", "2041-06-30T00:00:00Z"});
    service->Validation().SetState(idB, {"Removed", std::nullopt});

    EXPECT_EQ("[Brick B " + idB + "]", RunValidation());
    EXPECT_EQ(R"({"TextureId":")" + idA + R"(","ProductType":"a","ValidUntil":"2041-06-30T00:00:00Z"})",
              Section(partA, metadataType));
    EXPECT_EQ(comment, Section(partA, commentType));
    EXPECT_EQ(withdrawn, ReadFile(host->Project().Parts().Saved()[1].SectionFile(commentType)));
    EXPECT_EQ(Metadata(idB, "b"), Section(partB, metadataType));
}

// A section replacement the host refuses fails the check, naming the texture whose part kept its old section,
// as a check that could not be made is told; the other texture of the same answer is still marked.
TEST_F(UpdateServiceOnPort443Test, APartTheHostRefusesToChangeFailsTheCheck) {
    const std::string renewed =
        R"({"TextureId":")" + idA + R"(","ProductType":"a","ValidUntil":"2041-06-30T00:00:00Z"})";
    const struct {
        const char* name;
        std::string comment; // part A's comment before the run
        std::string state;   // what the service says of A
        const char* refused; // the section of part A whose replacement the host refuses
        std::string change;  // as the message names it
        std::string commentAfterwards;
        std::string metadataAfterwards;
    } cases[] = {
        {"the withdrawn notice", comment, "Removed", "1 CTXT", "the withdrawn notice in the library part",
         comment, Metadata(idA, "a")},
        {"the restored comment", withdrawn, "Valid", "1 CTXT", "the restored comment of the library part",
         withdrawn, renewed},
        {"the renewed date", comment, "Valid", "1 VLT1", "the renewed validity date in the library part",
         comment, Metadata(idA, "a")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->NewProject("p");
        host->ClearFailures();
        const Int32 partA = SeedTexturePart(idA, "Texture A", c.comment, {Metadata(idA, "a")});
        const Int32 partB = AddTexturePart(idB, {Metadata(idB, "b")});
        AddMaterial("Brick A", idA);
        AddMaterial("Brick B", idB);
        service->Validation().SetState(idA, {c.state, c.state == "Valid"
                                                          ? std::optional<std::string>("2041-06-30T00:00:00Z")
                                                          : std::nullopt});
        service->Validation().SetState(idB, {"Removed", std::nullopt});
        host->Fail("HostLibraryPartReplaceSection", HostErr_Refused, c.refused);

        EXPECT_EQ("failed: The textures could not be checked: " + c.change + " of texture " + idA +
                      " was refused by the host (error " + std::to_string(HostErr_Refused) + ").",
                  RunValidation());
        EXPECT_EQ(c.commentAfterwards, Section(partA, commentType));
        EXPECT_EQ(c.metadataAfterwards, Section(partA, metadataType));
        EXPECT_EQ(withdrawn, Section(partB, commentType));
    }
}

// A service that takes the request and never answers (the request ends at the client's time limit), or one
// that closes the connection in the middle of its answer: the check failed and the project stays as it was.
TEST_F(UpdateProjectTest, AServiceThatStopsHalfWayChangesNothingPort443) {
    const std::string removed = R"([{"Id":")" + idA + R"(","State":"Removed"}])";
    const struct {
        const char* name;
        zvtest::ServerConduct conduct;
        std::string response;
    } cases[] = {
        {"stalls", zvtest::ServerConduct::StallAfterRequest, ""},
        {"closes mid-body", zvtest::ServerConduct::Respond,
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n" + removed},
    };
    zvtest::TestCertificateAuthority authority("Stalling test root");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->NewProject("p");
        const Int32 part = AddTexturePart(idA, {Metadata(idA, "a")});
        AddMaterial("Brick A", idA);
        std::unique_ptr<zvtest::LoopbackTlsServer> server;
        ZV_BIND_PORT_443(
            server = std::make_unique<zvtest::LoopbackTlsServer>(authority.Issue({}), "127.0.0.1", 443));
        server->SetConduct(c.conduct);
        server->SetResponse(c.response);
        zvtest::AddTestRootCertificate(authority.CertificatePem());

        const std::string result = RunValidation();
        zvtest::ClearTestRootCertificates();
        EXPECT_EQ(noAnswer, result);
        EXPECT_EQ(1u, server->Requests().size());
        EXPECT_EQ(Metadata(idA, "a"), Section(part, metadataType));
        EXPECT_EQ(comment, Section(part, commentType));
    }
}

// A check whose request got no answer says where it stopped, as the user can act on it: TLS that could not
// be set up on this computer, a service that nobody answers for, a service whose certificate is not
// trusted. Nothing changes.
TEST_F(UpdateProjectTest, ACheckWithoutAnswerSaysWhereItStoppedPort443) {
    zvtest::TestCertificateAuthority trusted("Trusted test root");
    zvtest::TestCertificateAuthority untrusted("Untrusted test root");
    const struct {
        const char* name;
        bool serve;                                     // whether a server listens on 127.0.0.1:443
        const zvtest::TestCertificateAuthority* issuer; // of the server's certificate
        std::string extraTrust;                         // PEM the add-on trusts besides its roots
        std::string result;
        int connections; // the server accepted
    } cases[] = {
        {"broken trust here", true, &trusted,
         "-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n",
         "failed: The textures could not be checked: a secure connection could not be set up on this "
         "computer.",
         0},
        {"nobody listens", false, nullptr, trusted.CertificatePem(),
         "failed: The textures could not be checked: the texture service could not be reached.", 0},
        {"untrusted certificate", true, &untrusted, trusted.CertificatePem(),
         "failed: The textures could not be checked: no secure connection to the texture service could be "
         "made.",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->NewProject("p");
        const Int32 part = AddTexturePart(idA, {Metadata(idA, "a")});
        AddMaterial("Brick A", idA);
        std::unique_ptr<zvtest::LoopbackTlsServer> server;
        if (c.serve)
            ZV_BIND_PORT_443(
                server = std::make_unique<zvtest::LoopbackTlsServer>(c.issuer->Issue({}), "127.0.0.1", 443));
        zvtest::AddTestRootCertificate(c.extraTrust);

        const std::string result = RunValidation();
        zvtest::ClearTestRootCertificates();
        EXPECT_EQ(c.result, result);
        if (server) {
            EXPECT_EQ(c.connections, server->AcceptedConnections());
            EXPECT_TRUE(server->Requests().empty());
        }
        EXPECT_EQ(Metadata(idA, "a"), Section(part, metadataType));
        EXPECT_EQ(comment, Section(part, commentType));
    }
}

// A texture withdrawn and then offered again gets the import's comment back, so that the part no longer
// says it is unavailable; only the notice is replaced, and only by "Valid".
TEST_F(UpdateServiceOnPort443Test, AValidTextureLosesTheWithdrawnNotice) {
    const struct {
        const char* name;
        std::string comment;    // the part's comment before the run
        std::string answer;     // "%" stands for the texture's id
        std::string afterwards; // the part's comment after the run
    } cases[] = {
        {"valid again", withdrawn, R"([{"Id":"%","State":"Valid","ValidUntil":"2040-01-31T00:00:00Z"}])",
         comment},
        {"valid with the stored date", withdrawn,
         R"([{"Id":"%","State":"Valid","ValidUntil":"2030-12-31T00:00:00Z"}])", comment},
        {"valid without a date", withdrawn, R"([{"Id":"%","State":"Valid"}])", comment},
        {"still withdrawn", withdrawn, R"([{"Id":"%","State":"Removed"}])", withdrawn},
        {"to update", withdrawn, R"([{"Id":"%","State":"ToUpdate"}])", withdrawn},
        {"a comment of its own", "Checked by the office", R"([{"Id":"%","State":"Valid"}])",
         "Checked by the office"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->NewProject("p");
        const Int32 index = SeedTexturePart(idA, "Texture A", c.comment, {Metadata(idA, "a")});
        AddMaterial("Brick A", idA);
        service->Validation().OrderAnswer(standin::OrderedAnswer{200, "application/json", WithId(c.answer)});

        RunValidation();
        EXPECT_EQ(c.afterwards, Section(index, commentType));
        EXPECT_EQ(c.afterwards, ReadFile(host->Project().Parts().Saved()[0].SectionFile(commentType)));
    }
}

// Through the service's own answers: withdrawn in one run, offered again in the next.
TEST_F(UpdateServiceOnPort443Test, WithdrawnThenValidAgainRestoresTheComment) {
    const Int32 part = AddTexturePart(idA, {Metadata(idA, "a")});
    AddMaterial("Brick A", idA);
    service->Validation().SetState(idA, {"Removed", std::nullopt});
    EXPECT_EQ("[Brick A " + idA + "]", RunValidation());
    EXPECT_EQ(withdrawn, Section(part, commentType));
    service->Validation().SetState(idA, {"Valid", "2041-06-30T00:00:00Z"});
    EXPECT_EQ("", RunValidation());
    EXPECT_EQ(comment, Section(part, commentType));
}

// An item that the readers cannot take whole counts for itself alone: a date the host's date reader refuses
// is left unset (so nothing is renewed) and an Id that is no GUID matches nothing, while the withdrawn
// texture beside it in the same answer is still marked and listed.
TEST_F(UpdateServiceOnPort443Test, AnOddItemAffectsItselfAlone) {
    const struct {
        const char* name;
        std::string item; // of texture A; "%" stands for A's id
    } cases[] = {
        {"year one", R"({"Id":"%","State":"Valid","ValidUntil":"0001-01-01T00:00:00"})"},
        {"end of time", R"({"Id":"%","State":"Valid","ValidUntil":"9999-12-31T23:59:59.9999999Z"})"},
        {"seven fraction digits",
         R"({"Id":"%","State":"Valid","ValidUntil":"2040-01-31T00:00:00.1234567Z"})"},
        {"an offset", R"({"Id":"%","State":"Valid","ValidUntil":"2040-01-31T00:00:00+01:00"})"},
        {"no date at all", R"({"Id":"%","State":"Valid","ValidUntil":"soon"})"},
        {"an id that is no GUID", R"({"Id":"brick","State":"Valid","ValidUntil":"2040-01-31T00:00:00Z"})"},
        {"an id with a letter too many", R"({"Id":"%0","State":"Removed"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->NewProject("p");
        const Int32 partA = AddTexturePart(idA, {Metadata(idA, "a")});
        const Int32 partB = AddTexturePart(idB, {Metadata(idB, "b")});
        AddMaterial("Gevel", idA);
        AddMaterial("Plint", idB);
        for (const bool removedFirst : {true, false}) {
            const std::string removed = R"({"Id":")" + idB + R"(","State":"Removed"})";
            const std::string answer =
                "[" + (removedFirst ? removed + "," + WithId(c.item) : WithId(c.item) + "," + removed) + "]";
            service->Validation().OrderAnswer(standin::OrderedAnswer{200, "application/json", answer});
            EXPECT_EQ("[Plint " + idB + "]", RunValidation());
            EXPECT_EQ(withdrawn, Section(partB, commentType));
            EXPECT_EQ(Metadata(idA, "a"), Section(partA, metadataType));
            EXPECT_EQ(comment, Section(partA, commentType));
        }
    }
}

// Several items for one Id count together under one rule, for the page's list and the part alike:
// "Removed" wins over any other state, and of the "Valid" items the latest date counts.
TEST_F(UpdateServiceOnPort443Test, ItemsOfOneIdCountTogetherRemovedWins) {
    const std::string removed = R"({"Id":"%","State":"Removed"})";
    const auto valid = [](const char* date) {
        return std::string(R"({"Id":"%","State":"Valid","ValidUntil":")") + date + "\"}";
    };
    const std::string renewed2040 =
        R"({"TextureId":"%","ProductType":"a","ValidUntil":"2040-01-31T00:00:00Z"})";
    const struct {
        const char* name;
        std::vector<std::string> items;
        std::string result;
        std::string comment; // the part starts withdrawn
        std::string metadata;
    } cases[] = {
        {"removed then valid",
         {removed, valid("2040-01-31T00:00:00Z")},
         "[Gevel %][Gevel2 %]",
         withdrawn,
         Metadata(idA, "a")},
        {"valid then removed",
         {valid("2040-01-31T00:00:00Z"), removed},
         "[Gevel %][Gevel2 %]",
         withdrawn,
         Metadata(idA, "a")},
        {"removed twice", {removed, removed}, "[Gevel %][Gevel2 %]", withdrawn, Metadata(idA, "a")},
        {"later date last",
         {valid("2035-01-01T00:00:00Z"), valid("2040-01-31T00:00:00Z")},
         "",
         comment,
         renewed2040},
        {"later date first",
         {valid("2040-01-31T00:00:00Z"), valid("2035-01-01T00:00:00Z")},
         "",
         comment,
         renewed2040},
        {"to update and valid",
         {R"({"Id":"%","State":"ToUpdate"})", valid("2040-01-31T00:00:00Z")},
         "",
         comment,
         renewed2040},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->NewProject("p");
        const Int32 index = SeedTexturePart(idA, "Texture A", withdrawn, {Metadata(idA, "a")});
        AddMaterial("Gevel", idA);
        AddMaterial("Gevel2", idA);
        std::string answer;
        for (const std::string& item : c.items)
            answer += (answer.empty() ? "[" : ",") + WithId(item);
        service->Validation().OrderAnswer(standin::OrderedAnswer{200, "application/json", answer + "]"});

        EXPECT_EQ(WithId(c.result), RunValidation());
        EXPECT_EQ(c.comment, Section(index, commentType));
        EXPECT_EQ(WithId(c.metadata), Section(index, metadataType));
    }
}

} // namespace
