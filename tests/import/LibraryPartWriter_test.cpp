/*
 * Checks how TextureImporter writes a texture's library part into a simulated host. The fixture's
 * SetUp writes a hatch file and an albedo JPEG into a fresh extraction folder, Meta() builds
 * metadata whose images are already renamed after the texture GUID, and Write runs
 * WriteLibraryPart on both. Tests then read the parts the host saved or left under construction,
 * its log of calls, its reports and its temporary entries. StartOver gives each case of a table a
 * new host and new files. Other tests cover the display name, the part id text and
 * AttachPreviewPicture. A last test runs a whole package from disk through to the saved part.
 */
#include "import/GdlTestSupport.hpp"
#include "testing/ZipTestArchives.hpp"

#include "hostsim/HostTestFixture.hpp"
#include "testing/TestPictures.hpp"

#include "import/FillDefinition.hpp"
#include "import/GdlText.hpp"
#include "import/LibraryPartWriter.hpp"
#include "import/MasterScript.hpp"
#include "import/MaterialDefinition.hpp"
#include "import/TextureImporter.hpp"
#include "import/TexturePackageFiles.hpp"
#include "services/FileLocation.hpp"
#include "json/JsonFunctions.hpp"

#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostOperations.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace veltrano::services;
using hostsim::StoredPart;
using veltrano::models::Article;
using veltrano::models::File;
using veltrano::models::Joint;
using veltrano::models::MetaFile;
using zvtest::FilesBelow;
using zvtest::ReadWholeFile;
using zvtest::WriteWholeFile;
using zvtest::WriteZip;
using zvtest::ZipEntrySpec;

namespace {

// G is the TextureId in Meta(), the prefix of every renamed image and both halves of the id the
// written part is expected to get, as PartId spells out in braces joined by a hyphen.
const std::string G = "5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21";
const std::string PartId = "{" + G + "}-{" + G + "}";
// The parent id every written part is expected to carry, compared as text.
const std::string ParentId = "{F7CE8703-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}";
// The name BuildTextureDisplayName gives Meta(): pattern, first article's format, then bed and
// perpend joint sizes times 100 with two decimals, so 0.12 and 0.1 give "12.00-10.00". The fill
// and its reference in the script use it.
const std::string DisplayName = "Half bond - 210x50 - 12.00-10.00";
// Three levels, so the writer asks the host for three folders, each a prefix of the next.
const std::string FolderPath = "Red-White/Half bond - 210x50/Joint A 12.00-10.00";
const std::string PartName = "Gevelsteen_" + G;

// Three lines of header, two hatch lines, one closing line.
const std::string HatchText = "; veltrano hatch\n"
                              "*Half bond\n"
                              "2\n"
                              "L, 0, 0, 0.215, 0, 0, 0.065, 1\n"
                              "L, 0.1075, 0.0325, 0.215, 0, 0, 0.065, 0.5\n"
                              "end";

// Only Type and Filename are set; keys left unset do not appear in the metadata section the part
// stores.
File PackageFile(const char* type, const std::string& filename) {
    File file;
    file.Type.Set(type);
    file.Filename.Set(GS::UniString(filename));
    return file;
}

// The first article's FormatName is the format piece of the display name.
Article Brick(const char* colour, const char* format) {
    Article article;
    article.ColorName.Set(colour);
    article.FormatName.Set(format);
    return article;
}

// The metadata of a texture after its images were renamed.
MetaFile Meta() {
    MetaFile meta;
    meta.TextureId.Set(GS::Guid(G.c_str()));
    meta.ProductType.Set("Gevelsteen");
    meta.PatternType.Set("Half bond");
    Joint joint;
    joint.Name.Set("Joint A");
    joint.BedSize.Set(0.12);
    joint.PerpendSize.Set(0.1);
    meta.Joint.Set(joint);
    // The albedo entry is the only one with a size, and its image is what the preview GIF is made
    // of.
    File albedo = PackageFile("albedo texture", G + "_albedo.jpg");
    albedo.Width.Set(0.215);
    albedo.Height.Set(0.065);
    // Tests reach entries by index: 0 is the hatch and 2 is the albedo image, so this order must
    // stay.
    meta.Files.Set({
        PackageFile("vector hatch single", "hatch.txt"),
        PackageFile("diffuse texture", G + "_diffuse.jpg"),
        albedo,
        PackageFile("ao texture", G + "_ao.jpg"),
        PackageFile("alpha texture", G + "_alpha.jpg"),
        PackageFile("normal texture", G + "_normal.jpg"),
    });
    meta.ArticleMix.Set({Brick("Red", "210x50"), Brick("White", "210x65")});
    meta.MainColorHex.Set("a0b1c2");
    return meta;
}

// Four-character codes of the part's sections, in the order the writer opened them.
std::vector<std::string> Types(const StoredPart& part) {
    std::vector<std::string> types;
    for (const auto& section : part.sections)
        types.push_back(FourCharCodeText(section.type));
    return types;
}

// An absent section gives "<no section>" rather than "", so it cannot pass for a section that is
// present but empty.
std::string SectionText(const StoredPart& part, GSType type) {
    const auto* section = part.FindSection(type);
    return section != nullptr ? section->data : "<no section>";
}

// The library-part operations the writer called, with their arguments, in order.
std::vector<std::pair<std::string, std::string>> WriterCalls(const hostsim::CallLog& log) {
    // rfind with position 0 is a prefix test, so HostLibraries and every HostLibrary... operation
    // pass. Other host calls are dropped, and the order check does not depend on them.
    std::vector<std::pair<std::string, std::string>> calls;
    for (const auto& call : log.Calls())
        if (call.operation.rfind("HostLibrar", 0) == 0 || call.operation == "HostImageConvert" ||
            call.operation == "HostReportMessage")
            calls.emplace_back(call.operation, call.arguments);
    return calls;
}

class LibraryPartWriterTest : public HostTest {
protected:
    // Only the hatch and the albedo image exist on disk. The other images Meta() names are never
    // written, and the part is still written.
    void SetUp() override {
        extractedLocation = MakeTempFolder(false);
        WriteWholeFile(Extracted() / "hatch.txt", HatchText);
        WriteWholeFile(Extracted() / (G + "_albedo.jpg"), albedoJpeg);
    }

    // A new host in a folder named after the case, and the extracted files made again, so that each case of
    // a table starts from nothing that an earlier case left.
    void StartOver(const std::string& caseName) {
        // The old host is destroyed before the new one is built, so two simulated hosts never
        // exist at the same time.
        host = nullptr;
        host = std::make_unique<hostsim::SimulatedHost>(scratch.Path() / caseName);
        // Makes a new extraction folder and writes both files again, since a case may have removed
        // or overwritten them.
        SetUp();
    }

    fs::path Extracted() const { return extractedLocation.ToPath(); }
    const fs::path& Root() { return host->Project().Library().Root(); }
    const std::vector<StoredPart>& Saved() { return host->Project().Parts().Saved(); }
    const std::optional<StoredPart>& Unfinished() { return host->Project().Parts().UnderConstruction(); }

    // Gives back the writer's result code. Every failure these tests provoke comes out as an
    // exception instead.
    int Write(const MetaFile& meta, const std::string& folderPath = FolderPath,
              const GS::UniString& name = GS::UniString(PartName)) {
        TextureImporter importer;
        return importer.WriteLibraryPart(GS::UniString(folderPath), name, meta,
                                         IO::Folder(extractedLocation));
    }

    // The master script as the fill and script writers make it for this metadata.
    std::string ExpectedScript(const MetaFile& meta, bool withFill) {
        // Built with the same writers the importer uses: the fill of HatchText first when withFill
        // is set, then the material named PartName. The channel holds both in that order.
        MaterialDefinition material;
        material.FillFromTexture(meta, GS::UniString(DisplayName), GS::UniString(PartName));
        GS::MemoryOChannel channel;
        if (withFill)
            WriteFillDefinition(FillDefinition(GS::UniString(HatchText), GS::UniString(DisplayName)),
                                channel);
        WriteMasterScript(material, channel);
        return channel.Data();
    }

    // A 64 by 20 picture, so the preview GIF must decode to that size for the conversion to keep
    // it.
    const std::string albedoJpeg = zvtest::MakeTwoColourJpeg(64, 20);
    IO::Location extractedLocation;
};

} // namespace

// A missing pattern, article or format becomes empty text with its separators kept. The joint
// sizes are rounded, not cut.
TEST(TextureDisplayName, JoinsPatternFormatAndJointSizes) {
    struct Case {
        const char* name;
        std::function<void(MetaFile&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"everything set", [](MetaFile&) {}, "Half bond - 210x50 - 12.00-10.00"},
        {"no PatternType", [](MetaFile& m) { m.PatternType.value.reset(); }, " - 210x50 - 12.00-10.00"},
        {"no article", [](MetaFile& m) { m.ArticleMix.Set({}); }, "Half bond -  - 12.00-10.00"},
        {"a first article without FormatName",
         [](MetaFile& m) { m.ArticleMix.items[0].FormatName.value.reset(); }, "Half bond -  - 12.00-10.00"},
        {"sizes rounded to two decimals",
         [](MetaFile& m) {
             // 0.0125 times 100 gives 1.25. 0.010049 gives 1.0049, shown as 1.00.
             m.Joint.value->BedSize.Set(0.0125);
             m.Joint.value->PerpendSize.Set(0.010049);
         },
         "Half bond - 210x50 - 1.25-1.00"},
        {"a zero joint", [](MetaFile& m) { m.Joint.value->BedSize.Set(0.0); },
         "Half bond - 210x50 - 0.00-10.00"},
        {"text kept as it is", [](MetaFile& m) { m.PatternType.Set("50% \"wild\""); },
         "50% \"wild\" - 210x50 - 12.00-10.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetaFile meta = Meta();
        c.change(meta);
        EXPECT_EQ(BuildTextureDisplayName(meta).ToUtf8(), c.expected);
    }
}

// The name stands in the script only as a GDL name, cut there: a pattern or format of megabytes is taken no
// further than a name keeps, so the import does not copy it whole, and the script comes out the same.
TEST(TextureDisplayName, TextsOfMegabytesAreTakenAsFarAsANameKeepsThem) {
    // Pieces of 4 MiB and 1 MiB, taken one at a time while the other pieces keep their Meta()
    // values.
    const std::string pattern(4 << 20, 'p');
    const std::string format(1 << 20, 'f');
    for (const bool longPattern : {true, false}) {
        MetaFile meta = Meta();
        if (longPattern)
            meta.PatternType.Set(GS::UniString(pattern));
        else
            meta.ArticleMix.items[0].FormatName.Set(GS::UniString(format));
        const GS::UniString whole =
            longPattern ? GS::UniString(pattern + " - 210x50 - 12.00-10.00")
                        : GS::UniString("Half bond - " + format + " - 12.00-10.00");
        const GS::UniString name = BuildTextureDisplayName(meta);
        // Only the long piece is cut, to MaxNamePieceCharacters characters; the separators and the
        // other pieces stay whole.
        EXPECT_EQ(name.ToUtf8(), longPattern ? std::string(MaxNamePieceCharacters, 'p') + " - 210x50 - 12.00-10.00"
                                             : "Half bond - " + std::string(MaxNamePieceCharacters, 'f') +
                                                   " - 12.00-10.00");
        // The GDL string made of the cut name must equal the one made of the uncut name, so the
        // cut changes nothing the script holds.
        EXPECT_EQ(GdlStringContent(name), GdlStringContent(whole));
    }
}

// Unlike the text pieces, a missing joint or either of its sizes is not taken as empty: each
// throws GS::GeneralException.
TEST(TextureDisplayName, NeedsTheJointSizes) {
    const std::function<void(MetaFile&)> changes[] = {
        [](MetaFile& m) { m.Joint.value.reset(); },
        [](MetaFile& m) { m.Joint.value->BedSize.value.reset(); },
        [](MetaFile& m) { m.Joint.value->PerpendSize.value.reset(); },
    };
    for (const auto& change : changes) {
        MetaFile meta = Meta();
        change(meta);
        EXPECT_THROW(BuildTextureDisplayName(meta), GS::GeneralException);
    }
}

// A zero UnID still gives both GUIDs written out in full, not empty text.
TEST(LibPartUnIdText, IsBothGuidsInBracesJoinedByAHyphen) {
    EXPECT_EQ(
        LibPartUnIdToString(GS::UnID{GS::Guid(G.c_str()), GS::Guid("{11111111-2222-3333-4444-55555555AAAA}")})
            .ToUtf8(),
        "{" + G + "}-{11111111-2222-3333-4444-55555555AAAA}");
    EXPECT_EQ(LibPartUnIdToString(GS::UnID{}).ToUtf8(),
              "{00000000-0000-0000-0000-000000000000}-{00000000-0000-0000-0000-000000000000}");
}

// The constants CommentSection to TextureMetadataSection name these six codes. The keywords
// section holds the texture GUID without braces.
TEST_F(LibraryPartWriterTest, ThePartIsSavedWithItsSixSectionsInOrder) {
    const MetaFile meta = Meta();
    EXPECT_EQ(Write(meta), 0);
    ASSERT_EQ(Saved().size(), 1u);
    const StoredPart& part = Saved()[0];
    EXPECT_EQ(Types(part), (std::vector<std::string>{"CTXT", "KWRD", "CPYR", "1DSC", "GIFF", "VLT1"}));
    EXPECT_EQ(SectionText(part, CommentSection), "Library Part written by veltrano texture generator");
    EXPECT_EQ(SectionText(part, KeywordsSection), G);
    EXPECT_EQ(SectionText(part, CopyrightSection), "(c) Veltrano");

    // The master script: the hatch's fill, then the script of the material that refers to it.
    const std::string script = SectionText(part, MasterScriptSection);
    EXPECT_EQ(script, ExpectedScript(meta, true));
    // rfind at position 0 tests that the script begins with this text. The fill is named with the
    // display name, and its numbers come from the two hatch lines of HatchText. The DIM line of
    // the material follows directly after one empty line.
    EXPECT_EQ(script.rfind(
                  "DEFINE FILL \"Half bond - 210x50 - 12.00-10.00\" 85, 255, 136, 255, 34, 255, 136, 255, \n"
                  "0.001, 0, 2, \n"
                  "0.065000, 0, 0.000000, 0.000000, 1, 0.215000,\n"
                  "0.065000, 0, 0.107500, 0.032500, 2, 0.107500, 0.107500\n"
                  "\n"
                  "DIM tmp_C4D_CHCOL_COLOR[3]\n",
                  0),
              0u)
        << gdltest::Visible(script.substr(0, 300));
    // The material refers to the fill through ind(fill, ...) with the same display name in
    // backquotes. Material lines end in CRLF, unlike the fill's LF lines.
    EXPECT_NE(script.find("0, ind(fill, `Half bond - 210x50 - 12.00-10.00`),    -1,\r\n"), std::string::npos);
    // MainColorHex a0b1c2 gives the channels 160/255, 177/255 and 194/255, that is 0.627451,
    // 0.694118 and 0.760784.
    EXPECT_NE(script.find("define material\t\"" + PartName + "\" 20,\r\n0.627451,0.694118,0.760784,\r\n"),
              std::string::npos);
    // The script ends with the alpha image's file_dependence, CRLF, then exactly one NUL byte. The
    // size check keeps substr from starting before the first byte.
    const std::string end = "file_dependence `" + G + "_alpha`\r\n" + std::string(1, '\0');
    ASSERT_GT(script.size(), end.size());
    EXPECT_EQ(script.substr(script.size() - end.size()), end);

    // The preview: "image/gif", a NUL, then a GIF of the albedo image.
    const std::string preview = SectionText(part, PreviewSection);
    ASSERT_GT(preview.size(), 10u);
    // Ten bytes: the nine characters of "image/gif" and the NUL after them. The GIF starts at byte
    // 10.
    EXPECT_EQ(preview.substr(0, 10), std::string("image/gif\0", 10));
    EXPECT_EQ(zvtest::DecodeGifSize(preview.substr(10)), (zvtest::PictureSize{64, 20}));

    // The metadata with the new image names and without the keys that are not set.
    EXPECT_EQ(
        SectionText(part, TextureMetadataSection),
        R"({"TextureId":"5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21","ProductType":"Gevelsteen",)"
        R"("PatternType":"Half bond","Joint":{"Name":"Joint A","BedSize":0.12,"PerpendSize":0.1},"Files":[)"
        R"({"Type":"vector hatch single","Filename":"hatch.txt"},)"
        R"({"Type":"diffuse texture","Filename":"5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_diffuse.jpg"},)"
        R"({"Type":"albedo texture","Filename":"5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_albedo.jpg",)"
        R"("Width":0.215,"Height":0.065},)"
        R"({"Type":"ao texture","Filename":"5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_ao.jpg"},)"
        R"({"Type":"alpha texture","Filename":"5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_alpha.jpg"},)"
        R"({"Type":"normal texture","Filename":"5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_normal.jpg"}],)"
        R"("ArticleMix":[{"ColorName":"Red","FormatName":"210x50"},{"ColorName":"White","FormatName":"210x65"}],)"
        R"("MainColorHex":"a0b1c2"})");
}

// The part is written under the document name as a ".libpart" directory inside FolderPath below
// the library root. The host reports no fault.
TEST_F(LibraryPartWriterTest, TheRecordCarriesTheTexturesIdentity) {
    EXPECT_EQ(Write(Meta()), 0);
    ASSERT_EQ(Saved().size(), 1u);
    const StoredPart& part = Saved()[0];
    EXPECT_EQ(part.ownUnId, PartId);
    EXPECT_EQ(part.parentUnId, ParentId);
    EXPECT_EQ(part.typeId, 4);
    EXPECT_FALSE(part.isTemplate);
    EXPECT_TRUE(part.isPlaceable);
    // 'VLTR', the developer id of the add-on's identifier resource.
    EXPECT_EQ(part.ownerId, 0x564C5452u);
    EXPECT_EQ(part.documentName.ToUtf8(), PartName);
    EXPECT_EQ(part.folder, Root() / FolderPath);
    EXPECT_TRUE(fs::is_directory(Root() / FolderPath / (PartName + ".libpart")));
    EXPECT_TRUE(host->Faults().empty());
}

// The overwrite flag is set to true only around BeginWrite and back to false before any section is
// written. Each section is then opened, filled and closed in saved order, and the part is finished
// under PartId.
TEST_F(LibraryPartWriterTest, TheHostIsCalledInTheWritersOrder) {
    EXPECT_EQ(Write(Meta()), 0);
    using Call = std::pair<std::string, std::string>;
    // The preview is made with the rest of the content, before anything is asked of the library.
    std::vector<Call> expected = {
        {"HostImageConvert", "image/jpeg image/gif"},
        {"HostLibraries", ""},
        {"HostLibraryMakeFolder", "Red-White"},
        {"HostLibraryMakeFolder", "Red-White/Half bond - 210x50"},
        {"HostLibraryMakeFolder", FolderPath},
        {"HostLibraryPartAllowOverwrite", "true"},
        {"HostLibraryPartBeginWrite", PartId + " " + FolderPath},
        {"HostLibraryPartAllowOverwrite", "false"},
    };
    // Adds the three calls of one section, each carrying the section's code.
    const auto section = [&](const char* type) {
        expected.insert(expected.end(), {{"HostLibraryPartOpenSection", type},
                                         {"HostLibraryPartAppendBytes", type},
                                         {"HostLibraryPartCloseSection", type}});
    };
    section("CTXT");
    section("KWRD");
    section("CPYR");
    section("1DSC");
    section("GIFF");
    section("VLT1");
    expected.emplace_back("HostLibraryPartFinishWrite", PartId);
    EXPECT_EQ(WriterCalls(host->Calls()), expected);
}

// Deleting entry 0 removes the hatch. The script then begins with the material's DIM line and
// refers to fill 0 instead of ind(fill, ...).
TEST_F(LibraryPartWriterTest, WithoutAHatchTheScriptHasNoFillAndTheMaterialRefersToNone) {
    MetaFile meta = Meta();
    meta.Files.items.Delete(0);
    EXPECT_EQ(Write(meta), 0);
    ASSERT_EQ(Saved().size(), 1u);
    const std::string script = SectionText(Saved()[0], MasterScriptSection);
    EXPECT_EQ(script, ExpectedScript(meta, false));
    EXPECT_EQ(script.rfind("DIM tmp_C4D_CHCOL_COLOR[3]\n", 0), 0u);
    EXPECT_EQ(script.find("DEFINE FILL"), std::string::npos);
    EXPECT_NE(script.find("\r\n0, 0,    -1,\r\n"), std::string::npos);
}

// With no folder path, no folder is asked for and the part lies directly in the library root.
TEST_F(LibraryPartWriterTest, AnEmptyFolderPathPutsThePartIntoTheLibrarysRoot) {
    EXPECT_EQ(Write(Meta(), ""), 0);
    ASSERT_EQ(Saved().size(), 1u);
    EXPECT_EQ(Saved()[0].folder, Root());
    EXPECT_EQ(host->Calls().Count("HostLibraryMakeFolder"), 0u);
    EXPECT_TRUE(fs::is_directory(Root() / (PartName + ".libpart")));
}

// The limit counts UTF-16 units. U+1F600 takes two, so 253 letters and the face make 255 and fit,
// while 254 letters and the face would make 256. There the whole face is dropped rather than half
// of it.
TEST_F(LibraryPartWriterTest, TheDocumentNameIsCutTo255UnitsAndOtherwiseKept) {
    struct Case {
        const char* name;
        std::u32string given;
        std::u32string stored;
    };
    const std::u32string face = U"\U0001F600";
    const Case cases[] = {
        {"255 characters", std::u32string(255, U'a'), std::u32string(255, U'a')},
        {"300 characters", std::u32string(300, U'a'), std::u32string(255, U'a')},
        {"percent signs and quotes", U"100% \"Br\u00fcssel\" %s", U"100% \"Br\u00fcssel\" %s"},
        {"a character of two units that fits", std::u32string(253, U'a') + face,
         std::u32string(253, U'a') + face},
        {"a character of two units that does not fit", std::u32string(254, U'a') + face,
         std::u32string(254, U'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes the same part id, so each gets its own host and folder.
        StartOver(c.name);
        EXPECT_EQ(Write(Meta(), FolderPath, GS::UniString(c.given)), 0);
        ASSERT_EQ(Saved().size(), 1u);
        EXPECT_EQ(Saved()[0].documentName, GS::UniString(c.stored));
    }
}

// The same TextureId gives the same PartId, so the second part replaces the first. Only the second
// one's script and colour remain, and overwrite is allowed and taken back once per write.
TEST_F(LibraryPartWriterTest, ASecondImportOfTheTextureReplacesItsPart) {
    EXPECT_EQ(Write(Meta()), 0);
    MetaFile second = Meta();
    second.MainColorHex.Set("102030");
    EXPECT_EQ(Write(second), 0);
    ASSERT_EQ(Saved().size(), 1u);
    EXPECT_EQ(Saved()[0].ownUnId, PartId);
    EXPECT_EQ(SectionText(Saved()[0], MasterScriptSection), ExpectedScript(second, true));
    EXPECT_NE(SectionText(Saved()[0], TextureMetadataSection).find("\"MainColorHex\":\"102030\""),
              std::string::npos);
    EXPECT_EQ(host->Calls().ArgumentsOf("HostLibraryPartAllowOverwrite"),
              (std::vector<std::string>{"true", "false", "true", "false"}));
    // The first entry of the part's folder is the part's own directory.
    EXPECT_EQ(fs::directory_iterator(Root() / FolderPath)->path().filename(), PartName + ".libpart");
}

// A refused append of VLT1 throws. All six sections stay opened, VLT1 without bytes, and the part
// is never finished, so nothing is saved and no ".libpart" directory appears.
TEST_F(LibraryPartWriterTest, WhenTheMetadataSectionFailsThePartStaysUnfinishedAndTheImportFails) {
    host->Fail("HostLibraryPartAppendBytes", -41, "VLT1");
    EXPECT_THROW(Write(Meta()), GS::GeneralException);
    EXPECT_TRUE(Saved().empty());
    ASSERT_TRUE(Unfinished().has_value());
    EXPECT_EQ(Types(*Unfinished()),
              (std::vector<std::string>{"CTXT", "KWRD", "CPYR", "1DSC", "GIFF", "VLT1"}));
    EXPECT_EQ(SectionText(*Unfinished(), TextureMetadataSection), "");
    EXPECT_EQ(host->Calls().Count("HostLibraryPartFinishWrite"), 0u);
    EXPECT_FALSE(fs::exists(Root() / FolderPath / (PartName + ".libpart")));
}

// Cases whose unfinished is nullopt fail before BeginWrite succeeds, so no part exists. The last
// two fail after all six sections were opened. No case reports a message: the failure reaches the
// caller only as the exception.
TEST_F(LibraryPartWriterTest, WhatKeepsThePartFromBeingSavedWholeEndsTheImport) {
    struct Case {
        const char* name;
        std::function<void(MetaFile&)> arrange;
        // The sections of the part left unfinished; nothing when no part was begun. What the package's
        // content decides fails before the host is asked to begin the part.
        std::optional<std::vector<std::string>> unfinished;
    };
    const std::vector<std::string> all = {"CTXT", "KWRD", "CPYR", "1DSC", "GIFF", "VLT1"};
    // The Url alone is MaxMetadataBytes long, so the metadata JSON around it goes past the limit.
    const Case cases[] = {
        {"no TextureId", [](MetaFile& m) { m.TextureId.value.reset(); }, std::nullopt},
        {"a null TextureId", [](MetaFile& m) { m.TextureId.Set(GS::Guid()); }, std::nullopt},
        {"no Joint", [](MetaFile& m) { m.Joint.value.reset(); }, std::nullopt},
        {"no embedded library", [this](MetaFile&) { host->Project().SetEmbeddedLibraryListed(false); },
         std::nullopt},
        {"the library list fails", [this](MetaFile&) { host->Fail("HostLibraries", -21); }, std::nullopt},
        {"the last folder level fails",
         [this](MetaFile&) { host->Fail("HostLibraryMakeFolder", -22, FolderPath); }, std::nullopt},
        {"the begin call fails", [this](MetaFile&) { host->Fail("HostLibraryPartBeginWrite", -23); },
         std::nullopt},
        // The validation and the surface check would refuse to read such a section back.
        {"metadata whose text is larger than the metadata may be",
         [](MetaFile& m) { m.Url.Set(GS::UniString(std::string(veltrano::models::MaxMetadataBytes, 'u'))); },
         std::nullopt},
        {"a MainColorHex with a leading #", [](MetaFile& m) { m.MainColorHex.Set("#A0B1C2"); }, std::nullopt},
        {"a hatch line of six numbers",
         [this](MetaFile&) {
             // Six numbers, one fewer than each line of HatchText has.
             WriteWholeFile(Extracted() / "hatch.txt", "a\nb\nc\nL, 0, 0, 1, 0, 0, 1\nend");
         },
         std::nullopt},
        {"a hatch field that is no number",
         [this](MetaFile&) {
             // Seven numbers and then a field that is not a number.
             WriteWholeFile(Extracted() / "hatch.txt", "a\nb\nc\nL, 0, 0, 1, 0, 0, 1, 1, x\nend");
         },
         std::nullopt},
        // A number of absurd size would make a fill line longer than GDL takes.
        {"a hatch number of 300 digits",
         [this](MetaFile&) {
             // 1e300 written out in full would be a number of 301 digits.
             WriteWholeFile(Extracted() / "hatch.txt", "a\nb\nc\nL, 1e300, 0, 1, 0, 0, 1, 1\nend");
         },
         std::nullopt},
        {"a hatch File without Filename", [](MetaFile& m) { m.Files.items[0].Filename.value.reset(); }, std::nullopt},
        {"a hatch Filename leading out", [](MetaFile& m) { m.Files.items[0].Filename.Set("../hatch.txt"); },
         std::nullopt},
        {"a hatch file that is missing", [this](MetaFile&) { fs::remove(Extracted() / "hatch.txt"); }, std::nullopt},
        // Without a hatch, so that nothing but the script's temporary file is missing.
        {"the temporary folder is unavailable",
         [this](MetaFile& m) {
             m.Files.items.Delete(0);
             // The script's temporary file is the only thing that needs the temporary folder here,
             // so this case fails on that file alone.
             host->SetSpecialLocationAvailable(IO::FileSystem::Temporary, false);
         },
         std::nullopt},
        {"the metadata section is refused",
         [this](MetaFile&) { host->Fail("HostLibraryPartAppendBytes", -24, "VLT1"); }, all},
        {"the finish call fails", [this](MetaFile&) { host->Fail("HostLibraryPartFinishWrite", -25); }, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver(c.name);
        MetaFile meta = Meta();
        c.arrange(meta);
        // Any exception type is accepted, since the failures come from different layers.
        EXPECT_ANY_THROW(Write(meta));
        EXPECT_TRUE(Saved().empty());
        ASSERT_EQ(Unfinished().has_value(), c.unfinished.has_value());
        if (c.unfinished) {
            EXPECT_EQ(Types(*Unfinished()), *c.unfinished);
        }
        // The bool counts as 1 only in the case where the finish call itself fails; no other case
        // gets that far.
        EXPECT_EQ(host->Calls().Count("HostLibraryPartFinishWrite"),
                  c.name == std::string("the finish call fails"));
        EXPECT_TRUE(host->Outputs().Reports().empty());
    }
}

// The count of temporary entries must be back to its first value after a saved part and after a
// part refused while its metadata section is written.
TEST_F(LibraryPartWriterTest, TheScriptsTemporaryFileIsRemovedWhetherThePartIsSavedOrNot) {
    const std::size_t before = host->TemporaryEntryCount();
    ASSERT_EQ(Write(Meta()), NoError);
    EXPECT_EQ(Saved().size(), 1u);
    EXPECT_EQ(host->TemporaryEntryCount(), before);

    StartOver("failing");
    host->Fail("HostLibraryPartAppendBytes", -24, "VLT1");
    EXPECT_ANY_THROW(Write(Meta()));
    EXPECT_EQ(host->TemporaryEntryCount(), before);
}

// A part without its preview is no whole part: the writer refuses it before the host is asked to begin it,
// naming the albedo image and the reason.
TEST_F(LibraryPartWriterTest, APreviewThatCannotBeMadeRefusesThePartBeforeItIsBegun) {
    // Each reason is searched for as a substring of the exception text. No BeginWrite call is
    // logged in any case, which shows the preview is made first.
    struct Case {
        const char* name;
        std::function<void(MetaFile&)> arrange;
        std::string reason;
    };
    const Case cases[] = {
        {"the albedo file is missing", [this](MetaFile&) { fs::remove(Extracted() / (G + "_albedo.jpg")); },
         "the preview picture cannot be made of the albedo image \"" + G +
             "_albedo.jpg\": the preview picture "
             "cannot be read"},
        {"the albedo file is empty",
         [this](MetaFile&) { WriteWholeFile(Extracted() / (G + "_albedo.jpg"), ""); },
         "the preview picture is empty"},
        {"the albedo file is no JPEG",
         [this](MetaFile&) { WriteWholeFile(Extracted() / (G + "_albedo.jpg"), "plain text"); },
         "failed to create gif conversion"},
        {"the albedo file is a folder",
         [this](MetaFile&) {
             fs::remove(Extracted() / (G + "_albedo.jpg"));
             fs::create_directory(Extracted() / (G + "_albedo.jpg"));
         },
         "the preview picture cannot be read"},
        {"no albedo File", [](MetaFile& m) { m.Files.items.Delete(2); },
         "the texture has no albedo image to make its preview picture of"},
        {"an albedo File without Filename", [](MetaFile& m) { m.Files.items[2].Filename.value.reset(); },
         "the texture has no albedo image to make its preview picture of"},
        {"an albedo Filename leading out",
         [this](MetaFile& m) {
             // A valid JPEG lies just outside the extraction folder, so only its path leading out
             // can cause the refusal.
             WriteWholeFile(Extracted().parent_path() / "outside.jpg", albedoJpeg);
             m.Files.items[2].Filename.Set("../outside.jpg");
         },
         "the texture has no albedo image to make its preview picture of"},
        {"the conversion is refused", [this](MetaFile&) { host->Fail("HostImageConvert", -26); },
         "failed to create gif conversion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver(c.name);
        MetaFile meta = Meta();
        c.arrange(meta);
        try {
            Write(meta);
            ADD_FAILURE() << "the part was written";
        } catch (const GS::GeneralException& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        EXPECT_EQ(Saved().size(), 0u);
        EXPECT_EQ(host->Calls().Count("HostLibraryPartBeginWrite"), 0u);
        EXPECT_EQ(host->Outputs().Reports(), std::vector<hostsim::ReportEntry>{});
    }
}

// Each failed attach gives -108 and one report, and opens no section. Once a part is begun, an
// attach gives 0, adds one GIFF section and reports nothing.
TEST_F(LibraryPartWriterTest, AttachPreviewPictureAnswersMinus108OnFailureAnd0Otherwise) {
    TextureImporter importer;
    const IO::Location jpeg(Extracted() / (G + "_albedo.jpg"));
    EXPECT_EQ(importer.AttachPreviewPicture(IO::Location(Extracted() / "missing.jpg"), "image/jpeg"), -108);
    // A picture of another type than the one named is refused by the conversion.
    EXPECT_EQ(importer.AttachPreviewPicture(jpeg, "image/png"), -108);
    EXPECT_EQ(host->Outputs().Reports().size(), 2u);
    EXPECT_EQ(host->Calls().Count("HostLibraryPartOpenSection"), 0u);

    // The smallest record the host accepts here: an object with a one-letter name, PartId and the
    // library root. snprintf cuts the id to the array and ends it with NUL.
    HostLibraryPart part{};
    part.typeId = HostLibraryPartType_Object;
    part.documentName[0] = u'P';
    std::snprintf(part.ownUnId, sizeof part.ownUnId, "%s", PartId.c_str());
    IO::Location root(Root());
    // part.location points at the local root, which stays alive until the end of the test.
    part.location = &root;
    ASSERT_EQ(HostLibraryPartBeginWrite(&part), NoError);
    EXPECT_EQ(importer.AttachPreviewPicture(jpeg, "image/jpeg"), 0);
    ASSERT_TRUE(Unfinished().has_value());
    EXPECT_EQ(Types(*Unfinished()), std::vector<std::string>{"GIFF"});
    EXPECT_EQ(host->Outputs().Reports().size(), 2u);
}

// Unlike Meta(), the package uses plain image names and extra keys (MimeType, a joint Id).
// PrepareTextureFiles renames the images after the GUID, the images are copied into the library,
// and the part is then written.
TEST_F(LibraryPartWriterTest, ATexturePackageBecomesALibraryPartThatCanBeOpenedFromDisk) {
    // The package as the service delivers it: metadata, JPEG images under their own names, a hatch.
    const IO::Location packageLocation = MakeTempFolder(false);
    const fs::path package = packageLocation.ToPath();
    WriteWholeFile(package / "texture.json", R"({
        "TextureId": ")" + G + R"(",
        "ProductType": "Gevelsteen",
        "PatternType": "Half bond",
        "Joint": {"Id": 3, "Name": "Joint A", "BedSize": 0.12, "PerpendSize": 0.1},
        "Files": [
            {"MimeType": "text/plain", "Type": "vector hatch single", "Filename": "hatch.txt"},
            {"MimeType": "image/jpeg", "Type": "Diffuse Texture", "Filename": "diffuse.jpg"},
            {"MimeType": "image/jpeg", "Type": "albedo texture", "Filename": "albedo.jpg", "Width": 0.215, "Height": 0.065},
            {"MimeType": "image/jpeg", "Type": "normal texture", "Filename": "normal.jpg"}
        ],
        "ArticleMix": [{"ColorName": "Red", "FormatName": "210x50"}, {"ColorName": "White", "FormatName": "210x65"}],
        "MainColorHex": "a0b1c2"
    })");
    WriteWholeFile(package / "diffuse.jpg", zvtest::MakeTwoColourJpeg(48, 16));
    WriteWholeFile(package / "albedo.jpg", zvtest::MakeTwoColourJpeg(96, 32));
    WriteWholeFile(package / "normal.jpg", zvtest::MakeTwoColourJpeg(48, 16, 0x8080FF, 0x8080FF));
    WriteWholeFile(package / "hatch.txt", HatchText);

    const IO::Folder folder(packageLocation);
    std::optional<MetaFile> found = FindMetaFile(folder);
    ASSERT_TRUE(found.has_value());
    // The renaming starts from the metadata FindMetaFile read, and its result is what the part
    // gets written from.
    const MetaFile meta = PrepareTextureFiles(folder, *found);
    GS::Array<std::shared_ptr<IO::File>> images;
    folder.Enumerate(CollectJpegFiles(images, folder));
    // The images are gathered only after the renaming, so they are copied under their new names
    // into veltrano/rawimages below the library root.
    EXPECT_EQ(TextureImporter::CopyImagesToLibrary("veltrano/rawimages", images, true), NoError);
    TextureImporter importer;
    EXPECT_EQ(importer.WriteLibraryPart(GS::UniString(FolderPath), GS::UniString(PartName), meta, folder), 0);

    const fs::path saved = Root() / FolderPath / (PartName + ".libpart");
    ASSERT_TRUE(fs::is_directory(saved));
    // The simulated host stores each section as a numbered file named after its code, plus
    // part.json for the record.
    EXPECT_EQ(FilesBelow(saved),
              (std::vector<std::string>{"1-CTXT.txt", "2-KWRD.txt", "3-CPYR.txt", "4-1DSC.gdl", "5-GIFF.gif",
                                        "6-VLT1.json", "part.json"}));
    // The master script, as text.
    const std::string script = ReadWholeFile(saved / "4-1DSC.gdl");
    EXPECT_EQ(script.rfind("DEFINE FILL \"Half bond - 210x50 - 12.00-10.00\" ", 0), 0u);
    // The type "Diffuse Texture" gives the name G_Diffuse, keeping its capital, while "albedo
    // texture" gives G_albedo.
    EXPECT_NE(script.find("define texture \"Texture1\" `" + G + "_Diffuse`,"), std::string::npos);
    EXPECT_NE(script.find("file_dependence `" + G + "_normal`\r\n"), std::string::npos);
    // As with the written script, the file ends with a NUL byte.
    EXPECT_EQ(script.back(), '\0');
    // The preview, a GIF of the albedo image.
    const std::string gif = ReadWholeFile(saved / "5-GIFF.gif");
    EXPECT_EQ(zvtest::DecodeGifSize(gif), (zvtest::PictureSize{96, 32}));
    // The metadata, readable as such, with the images' new names.
    const std::optional<MetaFile> stored =
        zorvane::json::ReadJsonFile<MetaFile>(IO::Location(saved / "6-VLT1.json"), GS::CC_UTF8);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->TextureId.value, GS::Guid(G.c_str()));
    EXPECT_EQ(stored->Files.items[2].Filename.value, GS::UniString(G + "_albedo.jpg"));
    EXPECT_EQ(stored->Joint.value->Name.value, GS::UniString("Joint A"));
    // The images lie in the library's shared image folder under the names the script uses.
    EXPECT_EQ(FilesBelow(Root() / "veltrano"),
              (std::vector<std::string>{"rawimages/" + G + "_Diffuse.jpg", "rawimages/" + G + "_albedo.jpg",
                                        "rawimages/" + G + "_normal.jpg"}));
    EXPECT_TRUE(host->Outputs().Reports().empty());
    EXPECT_TRUE(host->Faults().empty());
}
