#include "e2e/HeapPeak.hpp"
#include "e2e/ImportTestSupport.hpp"

#include "standin/FixtureMetadata.hpp"
#include "standin/TexturePackageBuilder.hpp"

#include "import/GdlText.hpp"
#include "import/JpegCheck.hpp"
#include "import/LibraryPartWriter.hpp"
#include "import/PackageDownloadLimits.hpp"
#include "import/TextureImporter.hpp"
#include "import/ZipExtraction.hpp"
#include "network/NetworkTimeLimits.hpp"
#include "testing/LoopbackTlsServer.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestDownloadLimits.hpp"
#include "testing/TestFileLocks.hpp"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using e2etest::ImportTest;
using e2etest::StandinImportTest;
using e2etest::StoredMessage;
using veltrano::models::MetaFile;
using veltrano::services::TextureImporter;

namespace {

const std::string succeeded = R"({"message":"Gevelsteen","isError":false,"msgType":"TEXTURE_DOWNLOAD"})";
const std::string failed = R"({"message":"Failed","isError":true,"msgType":"TEXTURE_DOWNLOAD"})";

const std::vector<std::string> sixSections = {"CTXT", "KWRD", "CPYR", "1DSC", "GIFF", "VLT1"};

bool Import(const std::string& address) {
    return TextureImporter::ImportFromUrl(GS::UniString(address, GS::CC_UTF8));
}

std::vector<std::string> SectionTypes(const hostsim::StoredPart& part) {
    std::vector<std::string> types;
    for (const auto& section : part.sections)
        types.push_back(FourCharCodeText(section.type));
    return types;
}

// The five images of a texture as the library holds them: named after the TextureId and their role.
std::vector<std::string> ImageNames(const std::string& g) {
    return {g + "_albedo.jpg", g + "_alpha.jpg", g + "_ao.jpg", g + "_diffuse.jpg", g + "_normal.jpg"};
}

// The ordinary texture's metadata under another TextureId, for packages of the tests' own.
MetaFile FacadeBrick(const char* textureId) {
    MetaFile meta = zorvane::json::FromJsonString<MetaFile>(standin::FixtureMetadata("normal").c_str());
    meta.TextureId.Set(GS::Guid(textureId));
    return meta;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- Textures the stand-in service serves, imported whole ----

struct ServedCase {
    std::string texture;
    std::string folder;
    std::string productType;
};

void PrintTo(const ServedCase& c, std::ostream* os) {
    *os << c.texture;
}

class ServedTextureImportPort443Test : public StandinImportTest,
                                       public ::testing::WithParamInterface<ServedCase> {};

TEST_P(ServedTextureImportPort443Test, BecomesALibraryPartInItsFolderAndTellsTheUser) {
    const ServedCase& c = GetParam();
    const std::string g = TextureIdText(c.texture);
    const std::string message =
        R"({"message":")" + c.productType + R"(","isError":false,"msgType":"TEXTURE_DOWNLOAD"})";
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_TRUE(Import(Address(c.texture)));

    EXPECT_TRUE(Contains(serviceLog.Lines(), ServedLine("/api/textures/update/" + g, c.texture)));
    // The message was there before the window opened, and the import returned once the user closed it.
    EXPECT_EQ(*windowCalls, ShownOnce());
    EXPECT_EQ(pageMessages, std::vector<std::string>{message});
    EXPECT_EQ(StoredMessage(), message);

    ASSERT_EQ(SavedParts().size(), 1u);
    const hostsim::StoredPart& part = SavedParts()[0];
    EXPECT_EQ(part.documentName.ToUtf8(), c.productType + "_" + g);
    EXPECT_EQ(FolderOf(part), c.folder);
    EXPECT_EQ(SectionTypes(part), sixSections);
    EXPECT_EQ(RawImages(), ImageNames(g));
    // The package file, the unpacked folder and the GDL text are gone.
    EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
}

INSTANTIATE_TEST_SUITE_P(
    FixtureTextures, ServedTextureImportPort443Test,
    ::testing::Values(
        ServedCase{"normal", "Rood genuanceerd/Halfsteens verband - WF 210x50x100/Voeg lichtgrijs 1.20-1.00",
                   "Gevelsteen"},
        // Only the first two of the three colours name the folder.
        ServedCase{"three-articles",
                   "Rood genuanceerd-Wit/Wildverband - WF 210x50x100/Voeg lichtgrijs 1.20-1.00",
                   "Gevelsteen"},
        // Without PatternType the second level is the format alone.
        ServedCase{"no-pattern-type", "Geel/Waalformaat 200x100x50/Voeg lichtgrijs 1.20-1.00",
                   "Straatsteen"}),
    [](const auto& info) {
        std::string name = info.param.texture;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

class TextureImportPort443Test : public StandinImportTest {};

TEST_F(TextureImportPort443Test, ThePartHoldsTheTexturesIdentityScriptPreviewAndRenamedMetadata) {
    const std::string g = TextureIdText("normal");
    ASSERT_TRUE(Import(Address("normal")));

    ASSERT_EQ(SavedParts().size(), 1u);
    const hostsim::StoredPart& part = SavedParts()[0];
    EXPECT_EQ(part.ownUnId, "{" + g + "}-{" + g + "}");
    EXPECT_EQ(part.parentUnId,
              "{F7CE8703-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(part.sections[0].data, "Library Part written by veltrano texture generator");
    EXPECT_EQ(part.sections[1].data, g);
    EXPECT_EQ(part.sections[2].data, "(c) Veltrano");
    EXPECT_EQ(part.sections[3].data.back(), '\0');
    EXPECT_EQ(part.sections[4].data.substr(0, 14), std::string("image/gif\0GIF8", 14));

    // The metadata as the package brought it, with the images under the names they have in the library.
    MetaFile expected = zorvane::json::FromJsonString<MetaFile>(Texture("normal").metadata->c_str());
    GS::Array<veltrano::models::File> files = expected.Files.items;
    const char* const renamed[] = {"_diffuse.jpg", "_albedo.jpg", "_ao.jpg", "_alpha.jpg", "_normal.jpg"};
    for (std::size_t i = 0; i < 5; ++i)
        files[static_cast<USize>(i)].Filename.Set(GS::UniString(g + renamed[i]));
    expected.Files.Set(files);
    EXPECT_EQ(part.sections[5].data,
              zorvane::json::ToJsonString<MetaFile>(expected, true).ToCStr(GS::CC_System));

    // The part's script and preview are files of the project on disk.
    EXPECT_EQ(zvtest::ReadWholeFile(part.SectionFile(veltrano::services::MasterScriptSection)),
              part.sections[3].data);
    EXPECT_EQ(zvtest::ReadWholeFile(part.SectionFile(veltrano::services::PreviewSection)).substr(0, 4),
              "GIF8");
}

TEST_F(TextureImportPort443Test, ADownloadThatIsNot200ShowsFailedAndLeavesNoTemporaryFile) {
    e2etest::PostMessage("Earlier texture", false);
    const std::string target = "/api/textures/update/00000000-0000-4000-8000-000000000001";
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_FALSE(Import("https://localhost" + target));

    EXPECT_TRUE(Contains(serviceLog.Lines(), "GET " + target + " -> 404, 10 bytes (unknown texture)"));
    EXPECT_EQ(*windowCalls, ShownOnce());
    EXPECT_EQ(pageMessages, std::vector<std::string>{failed});
    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_EQ(SavedParts().size(), 0u);
    EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
    // The package file that took the service's answer is gone.
    EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
    EXPECT_EQ(host->Outputs().DebugText(),
              "Texture import of https://localhost" + target +
                  " failed while downloading the package: the answer's status is 404\n");
}

// Where the file system offers no locks (the add-on's locks all fail), an import works without them, and
// neither a texture imported nor an import that fails leaves a temporary file or folder behind.
TEST_F(TextureImportPort443Test, WithoutLocksAnImportWorksAndLeavesNoTemporaryFileBehind) {
    const std::string g = TextureIdText("normal");
    const std::string unknown = "https://localhost/api/textures/update/00000000-0000-4000-8000-000000000001";
    const std::size_t temporaryBefore = host->TemporaryEntryCount();
    for (const int error : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(error);
        const zvtest::AddOnLocksFail noLocks(error);

        EXPECT_TRUE(Import(Address("normal")));
        EXPECT_EQ(StoredMessage(), succeeded);
        EXPECT_EQ(RawImages(), ImageNames(g));
        EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);

        EXPECT_FALSE(Import(unknown));
        EXPECT_EQ(StoredMessage(), failed);
        EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
    }
    // The second import rewrote the first one's part.
    EXPECT_EQ(SavedParts().size(), 1u);
    const std::string notFound =
        "Texture import of " + unknown + " failed while downloading the package: the answer's status is 404\n";
    EXPECT_EQ(host->Outputs().DebugText(), notFound + notFound);
}

TEST_F(TextureImportPort443Test, TheSameTextureImportedTwiceRewritesItsPartInTheSameFolder) {
    const std::string g = TextureIdText("normal");
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    ASSERT_TRUE(Import(Address("normal")));
    const std::string firstFolder = FolderOf(SavedParts().at(0));
    ASSERT_TRUE(Import(Address("normal")));

    ASSERT_EQ(SavedParts().size(), 1u);
    EXPECT_EQ(FolderOf(SavedParts()[0]), firstFolder);
    EXPECT_EQ(host->Calls().Count("HostLibraryPartBeginWrite"), 2u);
    EXPECT_EQ(host->Calls().Count("HostLibraryPartFinishWrite"), 2u);
    EXPECT_EQ(RawImages(), ImageNames(g));
    EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
    zorvane::testing::CallLog twice = ShownOnce();
    for (const std::string& line : ShownOnce())
        twice.push_back(line);
    EXPECT_EQ(*windowCalls, twice);
    EXPECT_EQ(pageMessages, (std::vector<std::string>{succeeded, succeeded}));
}

// The scheme and port of the address play no part: the request goes over TLS to port 443 of its host,
// with the path and query as its target.
struct AddressCase {
    std::string address; // "{G}" stands for the TextureId of the normal texture
    std::string target;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.address;
}

class AddressFormImportPort443Test : public StandinImportTest,
                                     public ::testing::WithParamInterface<AddressCase> {
protected:
    std::string WithId(std::string text) {
        const std::size_t at = text.find("{G}");
        return at == std::string::npos ? text : text.replace(at, 3, TextureIdText("normal"));
    }
};

TEST_P(AddressFormImportPort443Test, IsFetchedOverTlsFromPort443WithItsPathAndQuery) {
    EXPECT_TRUE(Import(WithId(GetParam().address)));
    EXPECT_TRUE(Contains(serviceLog.Lines(), ServedLine(WithId(GetParam().target), "normal")));
    EXPECT_EQ(StoredMessage(), succeeded);
    EXPECT_EQ(SavedParts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressFormImportPort443Test,
    ::testing::Values(
        AddressCase{"http://localhost:8080/api/textures/update/{G}?from=page&lang=nl",
                    "/api/textures/update/{G}?from=page&lang=nl"},
        AddressCase{"ftp://someone@localhost:21/api/textures/update/{G}#top", "/api/textures/update/{G}"},
        AddressCase{"  https://localhost:443/api/textures/update/{G}  ", "/api/textures/update/{G}"}));

// Packages the import cannot finish: the user is told "Failed" in the message window.
struct FailingCase {
    std::string texture;
    std::size_t imagesInLibrary; // copied before the failure
    bool partBegun;              // left unfinished
    std::string reason;          // the step and the exception's text in the debug output
};

void PrintTo(const FailingCase& c, std::ostream* os) {
    *os << c.texture;
}

class FailingPackageImportPort443Test : public StandinImportTest,
                                        public ::testing::WithParamInterface<FailingCase> {};

TEST_P(FailingPackageImportPort443Test, ShowsFailedAndReturnsFalse) {
    const FailingCase& c = GetParam();
    e2etest::PostMessage("Earlier texture", false);
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_FALSE(Import(Address(c.texture)));

    EXPECT_EQ(*windowCalls, ShownOnce());
    EXPECT_EQ(pageMessages, std::vector<std::string>{failed});
    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_EQ(SavedParts().size(), 0u);
    EXPECT_EQ(RawImages().size(), c.imagesInLibrary);
    EXPECT_EQ(host->Project().Parts().UnderConstruction().has_value(), c.partBegun);
    EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
    // Why it failed goes to the host's debug output.
    EXPECT_NE(host->Outputs().DebugText().find("Texture import of " + Address(c.texture) + " failed while " +
                                               c.reason + "\n"),
              std::string::npos)
        << host->Outputs().DebugText();
}

INSTANTIATE_TEST_SUITE_P(
    FixtureTextures, FailingPackageImportPort443Test,
    ::testing::Values(
        FailingCase{"no-metadata", 0, false, "reading the metadata: the texture package holds no metadata"},
        FailingCase{"corrupt-package", 0, false,
                    "unpacking the package: the package is no readable ZIP archive"},
        // The colour is read before the images go into the library, which then holds nothing of it.
        FailingCase{"bad-main-color", 0, false, "making the library part's script: stoi"},
        FailingCase{"no-joint", 0, false, "naming the library part: the texture's metadata has no Joint"}),
    [](const auto& info) {
        std::string name = info.param.texture;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(TextureImportPort443Test, AMessageWindowThatCannotOpenEndsTheImportWithoutAnExceptionLeavingIt) {
    failWindowOpen = true;
    bool imported = true;

    EXPECT_NO_THROW(imported = Import(Address("normal")));

    EXPECT_FALSE(imported);
    // The success message's window failed, then the failure message's.
    const std::string open = std::string("msg open ") + e2etest::messagePage + " 1244x788 Msg";
    EXPECT_EQ(*windowCalls, (zorvane::testing::CallLog{"msg made", open, "msg destroyed", "msg made", open,
                                                       "msg destroyed"}));
    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_EQ(SavedParts().size(), 1u);
}

// ---- Packages of the test's own, served on 127.0.0.1:443 ----

class OwnPackageImportPort443Test : public e2etest::OwnServerImportTest {
protected:
    static std::string Package(const MetaFile& meta) {
        return standin::BuildTexturePackage(zorvane::json::ToJsonString(meta, true).ToUtf8(), {181, 83, 47});
    }
    void Serve(const MetaFile& meta) {
        server->SetResponse(
            zvtest::MakeHttpResponse(200, "OK", Package(meta), {{"Content-Type", "application/zip"}}));
    }
    // The metadata's package with each entry as `edit` makes it from its name and bytes: the same bytes,
    // other bytes, or nothing to leave the entry out.
    using EntryEdit =
        std::function<std::optional<std::string>(const std::string& name, const std::string& content)>;
    void ServeEdited(const MetaFile& meta, const EntryEdit& edit) {
        std::vector<zvtest::ZipEntrySpec> entries;
        for (const auto& [name, content] : zvtest::ReadZipEntries(Package(meta)))
            if (std::optional<std::string> bytes = edit(name, content))
                entries.push_back({name, std::move(*bytes)});
        server->SetResponse(zvtest::MakeHttpResponse(200, "OK", zvtest::ZipBytes(entries)));
    }
    // The import failed as every import fails, before anything went into the library or the temporary
    // folder's count changed, and the debug output holds `reason`.
    void ExpectFailedBeforeTheLibrary(std::size_t temporaryBefore, const std::string& reason) {
        EXPECT_EQ(*windowCalls, ShownOnce());
        EXPECT_EQ(StoredMessage(), failed);
        EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
        EXPECT_EQ(host->Calls().Count("HostLibraryAddFiles"), 0u);
        EXPECT_EQ(host->Calls().Count("HostLibraryPartBeginWrite"), 0u);
        EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
        EXPECT_NE(host->Outputs().DebugText().find(reason), std::string::npos)
            << reason << "\n"
            << host->Outputs().DebugText();
    }

    static constexpr const char* idA = "0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9";
    static constexpr const char* idB = "9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A";
};

// A value that the folder path or the part name is made of is missing from the metadata.
struct MissingCase {
    std::string what;
    std::function<void(MetaFile&)> remove;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.what;
}

class MissingValueImportPort443Test : public OwnPackageImportPort443Test,
                                      public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingValueImportPort443Test, EndsWithFailedBeforeAnythingGoesIntoTheLibrary) {
    MetaFile meta = FacadeBrick(idA);
    GetParam().remove(meta);
    Serve(meta);
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_FALSE(Import(address));

    EXPECT_EQ(*windowCalls, ShownOnce());
    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
    EXPECT_EQ(host->Calls().Count("HostLibraryAddFiles"), 0u);
    EXPECT_EQ(host->Calls().Count("HostLibraryPartBeginWrite"), 0u);
    EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
}

veltrano::models::Article FirstArticle(const MetaFile& meta) {
    return meta.ArticleMix.items[0];
}

INSTANTIATE_TEST_SUITE_P(
    Metadata, MissingValueImportPort443Test,
    ::testing::Values(MissingCase{"ProductType", [](MetaFile& m) { m.ProductType.value.reset(); }},
                      MissingCase{"TextureId", [](MetaFile& m) { m.TextureId.value.reset(); }},
                      // What a TextureId that is no GUID reads as; two such textures would share one name.
                      MissingCase{"null TextureId", [](MetaFile& m) { m.TextureId.Set(GS::Guid()); }},
                      MissingCase{"articles", [](MetaFile& m) { m.ArticleMix.Set({}); }},
                      MissingCase{"first ColorName",
                                  [](MetaFile& m) {
                                      auto article = FirstArticle(m);
                                      article.ColorName.value.reset();
                                      m.ArticleMix.Set({article});
                                  }},
                      MissingCase{"first FormatName",
                                  [](MetaFile& m) {
                                      auto article = FirstArticle(m);
                                      article.FormatName.value.reset();
                                      m.ArticleMix.Set({article});
                                  }},
                      MissingCase{"second ColorName",
                                  [](MetaFile& m) {
                                      auto second = FirstArticle(m);
                                      second.ColorName.value.reset();
                                      m.ArticleMix.Set({FirstArticle(m), second});
                                  }},
                      MissingCase{"joint Name",
                                  [](MetaFile& m) {
                                      auto joint = *m.Joint.value;
                                      joint.Name.value.reset();
                                      m.Joint.Set(joint);
                                  }},
                      MissingCase{"joint PerpendSize",
                                  [](MetaFile& m) {
                                      auto joint = *m.Joint.value;
                                      joint.PerpendSize.value.reset();
                                      m.Joint.Set(joint);
                                  }}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Texts that are odd but legal import; where one cannot be a folder name as it is, it is made one.
struct OddNameCase {
    std::string what;
    std::function<void(MetaFile&)> change;
    std::string folder;
};

void PrintTo(const OddNameCase& c, std::ostream* os) {
    *os << c.what;
}

class OddNameImportPort443Test : public OwnPackageImportPort443Test,
                                 public ::testing::WithParamInterface<OddNameCase> {};

TEST_P(OddNameImportPort443Test, ImportsIntoAFolderMadeOfTheNames) {
    MetaFile meta = FacadeBrick(idA);
    GetParam().change(meta);
    Serve(meta);

    ASSERT_TRUE(Import(address)) << host->Outputs().DebugText();

    ASSERT_EQ(SavedParts().size(), 1u);
    EXPECT_EQ(FolderOf(SavedParts()[0]), GetParam().folder);
    EXPECT_EQ(RawImages(), ImageNames(idA));
    const std::string& script = SavedParts()[0].sections.at(3).data;
    EXPECT_LE(LongestGdlLine(script), MaxGdlLineLength);
}

veltrano::models::Article WithArticleNames(MetaFile& m, const char* colour, const char* format) {
    auto article = FirstArticle(m);
    article.ColorName.Set(GS::UniString(colour, GS::CC_UTF8));
    article.FormatName.Set(GS::UniString(format, GS::CC_UTF8));
    return article;
}

const std::string jointFolder = "Voeg lichtgrijs 1.20-1.00";
const std::string longText(300, 'x');

const std::vector<OddNameCase> oddNameCases = {
    OddNameCase{"backslash and slash",
                [](MetaFile& m) { m.ArticleMix.Set({WithArticleNames(m, "Rood\\wit", "WF 210/50")}); },
                "Rood_wit/Halfsteens verband - WF 210_50/" + jointFolder},
    OddNameCase{"quotes ampersand accents emoji",
                [](MetaFile& m) {
                    m.ArticleMix.Set(
                        {WithArticleNames(m, "Ros\xC3\xA9 & \"wit\"", "WF 210x50 \xF0\x9F\xA7\xB1")});
                    m.PatternType.Set("Kruis`verband'");
                    m.ProductType.Set("Gevelsteen \"Extra\"");
                },
                "Ros\xC3\xA9 & \"wit\"/Kruis`verband' - WF 210x50 \xF0\x9F\xA7\xB1/" + jointFolder},
    OddNameCase{"dot dot and dot",
                [](MetaFile& m) {
                    m.ArticleMix.Set({WithArticleNames(m, "..", ".")});
                    m.PatternType.value.reset();
                },
                "_/_/" + jointFolder},
    OddNameCase{"empty texts",
                [](MetaFile& m) {
                    m.ArticleMix.Set({WithArticleNames(m, "", "")});
                    m.PatternType.value.reset();
                },
                "_/_/" + jointFolder},
    OddNameCase{"300 characters and a line break",
                [](MetaFile& m) {
                    auto joint = *m.Joint.value;
                    joint.Name.Set(GS::UniString(longText));
                    m.Joint.Set(joint);
                    m.ArticleMix.Set({WithArticleNames(m, "Rood\ngenuanceerd", "WF")});
                    m.ProductType.Set(GS::UniString(longText));
                },
                "Rood_genuanceerd/Halfsteens verband - WF/" + std::string(120, 'x')}};

INSTANTIATE_TEST_SUITE_P(Metadata, OddNameImportPort443Test, ::testing::ValuesIn(oddNameCases),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Texts of megabytes in the metadata, each where the import makes names of it (the part's name and the
// message, its folders, its fill): the import takes each no further than a name keeps it, so that it costs
// no more than the bound beyond the ordinary package's, and names the part as the whole text would.
TEST_F(OwnPackageImportPort443Test, MetadataTextsOfMegabytesCostNoMoreThanTheBound) {
    constexpr long long bound = 64LL << 20;
    // As long as the metadata may be with the rest of it beside.
    const GS::UniString megabytes(std::string((4 << 20) - (16 << 10), 'm'));
    const std::string kept(veltrano::services::MaxNamePieceCharacters, 'm');
    const std::string cut(120, 'm'); // a folder level of the text: cut as any long one is
    // The folder levels (colours, pattern and format, joint) of the ordinary metadata.
    const std::string colours = "Rood genuanceerd";
    const std::string pattern = "Halfsteens verband - ";
    const std::string format = pattern + "WF 210x50x100";
    const std::string joint = "Voeg lichtgrijs 1.20-1.00";
    const struct {
        const char* what;
        std::function<void(MetaFile&)> change;
        std::string folder;
    } cases[] = {
        {"the ordinary metadata", [](MetaFile&) {}, colours + "/" + format + "/" + joint},
        {"the pattern", [&](MetaFile& m) { m.PatternType.Set(megabytes); }, colours + "/" + cut + "/" + joint},
        {"the product", [&](MetaFile& m) { m.ProductType.Set(megabytes); }, colours + "/" + format + "/" + joint},
        {"the first colour", [&](MetaFile& m) { m.ArticleMix.items[0].ColorName.Set(megabytes); },
         cut + "/" + format + "/" + joint},
        {"the format", [&](MetaFile& m) { m.ArticleMix.items[0].FormatName.Set(megabytes); },
         colours + "/" + (pattern + cut).substr(0, 120) + "/" + joint},
        {"the joint's name",
         [&](MetaFile& m) {
             auto changed = *m.Joint.value;
             changed.Name.Set(megabytes);
             m.Joint.Set(changed);
         },
         colours + "/" + format + "/" + cut},
    };
    long long ordinary = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MetaFile meta = FacadeBrick(idA);
        c.change(meta);
        Serve(meta);
        const long long before = e2etest::HeapInUse();
        e2etest::ResetHeapPeak();
        ASSERT_TRUE(Import(address)) << host->Outputs().DebugText();
        const long long cost = e2etest::HeapPeak() - before;
        if (ordinary < 0)
            ordinary = cost;
        EXPECT_LE(cost - ordinary, bound) << "bytes beyond the ordinary import's";
        EXPECT_EQ(FolderOf(SavedParts().back()), c.folder);
        // The part's name and the message name the product as far as the part's name keeps it.
        const std::string product = meta.ProductType.value->ToUtf8().size() > kept.size() ? kept : "Gevelsteen";
        EXPECT_EQ(SavedParts().back().documentName.ToUtf8().substr(0, product.size()), product);
        EXPECT_NE(StoredMessage().find("\"" + product + "\""), std::string::npos) << StoredMessage().substr(0, 300);
    }
}

// A package that does not unpack whole is refused whole, before anything of it is read.
struct HostilePackageCase {
    std::string what;
    std::vector<zvtest::ZipEntrySpec> extra; // beside the ordinary package's entries
    std::string reason;
};

void PrintTo(const HostilePackageCase& c, std::ostream* os) {
    *os << c.what;
}

class HostilePackageImportPort443Test : public OwnPackageImportPort443Test,
                                        public ::testing::WithParamInterface<HostilePackageCase> {};

TEST_P(HostilePackageImportPort443Test, EndsWithFailedAndNothingInTheLibrary) {
    std::vector<zvtest::ZipEntrySpec> entries;
    for (const auto& [name, content] : zvtest::ReadZipEntries(
             standin::BuildTexturePackage(standin::FixtureMetadata("normal"), {181, 83, 47})))
        entries.push_back({name, content});
    entries.insert(entries.end(), GetParam().extra.begin(), GetParam().extra.end());
    server->SetResponse(zvtest::MakeHttpResponse(200, "OK", zvtest::ZipBytes(entries)));
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_FALSE(Import(address));

    EXPECT_EQ(*windowCalls, ShownOnce());
    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
    EXPECT_EQ(host->Calls().Count("HostLibraryAddFiles"), 0u);
    EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
    EXPECT_NE(host->Outputs().DebugText().find("failed while unpacking the package: " + GetParam().reason),
              std::string::npos)
        << host->Outputs().DebugText();
}

const std::string unsafe = "the package holds an entry that would leave its folder";

// More entries than a package may hold, all of them harmless.
std::vector<zvtest::ZipEntrySpec> ManyEntries() {
    std::vector<zvtest::ZipEntrySpec> entries;
    for (std::int64_t i = 0; i < veltrano::services::MaxPackageEntries; ++i)
        entries.push_back({"extra" + std::to_string(i) + ".txt", "x"});
    return entries;
}

const std::vector<HostilePackageCase> hostilePackageCases = {
    {"traversal", {{"../escaped.jpg", "x"}}, unsafe},
    {"absolute path", {{"/tmp/escaped.jpg", "x"}}, unsafe},
    {"symbolic link", {{"link.jpg", "/etc/passwd", zvtest::ZipEntrySpec::SymbolicLink}}, unsafe},
    {"over the entry cap", ManyEntries(), "the package holds more entries than allowed"},
};

INSTANTIATE_TEST_SUITE_P(Entries, HostilePackageImportPort443Test, ::testing::ValuesIn(hostilePackageCases),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(OwnPackageImportPort443Test, TexturesOfTheSameColoursFormatAndJointShareOneFolder) {
    Serve(FacadeBrick(idA));
    ASSERT_TRUE(Import(address));
    Serve(FacadeBrick(idB));
    ASSERT_TRUE(Import(address));

    ASSERT_EQ(SavedParts().size(), 2u);
    EXPECT_EQ(SavedParts()[0].documentName.ToUtf8(), std::string("Gevelsteen_") + idA);
    EXPECT_EQ(SavedParts()[1].documentName.ToUtf8(), std::string("Gevelsteen_") + idB);
    EXPECT_EQ(FolderOf(SavedParts()[0]),
              "Rood genuanceerd/Halfsteens verband - WF 210x50x100/Voeg lichtgrijs 1.20-1.00");
    EXPECT_EQ(FolderOf(SavedParts()[1]), FolderOf(SavedParts()[0]));
    EXPECT_EQ(RawImages().size(), 10u);
}

constexpr const char* ownTextureId = "0B1C2D3E-4F50-4617-8293-A4B5C6D7E8F9";

// Metadata of many articles, each with its technical values, as the maker's service writes it: compact,
// or indented by two spaces a level.
std::string ArticlesMetadata(int articles, int values, bool indented) {
    MetaFile meta = FacadeBrick(ownTextureId);
    const veltrano::models::Article first = meta.ArticleMix.items[0];
    GS::Array<veltrano::models::Article> mix;
    for (int a = 0; a < articles; ++a) {
        veltrano::models::Article article = first;
        article.ArticleCode.Set(GS::UniString(("VS" + std::to_string(100000 + a)).c_str()));
        GS::Array<veltrano::models::TechnicalInfo> infos;
        for (int v = 0; v < values; ++v) {
            veltrano::models::TechnicalInfo info;
            info.Id.Set(GS::UniString(("KODE" + std::to_string(v)).c_str()));
            info.Value.Set(GS::UniString(std::to_string(a + v).c_str()));
            info.Label.Set("Druksterkte");
            info.Unit.Set("N/mm2");
            infos.Push(info);
        }
        article.TechnicalInfo.Set(infos);
        mix.Push(article);
    }
    meta.ArticleMix.Set(mix);
    const std::string compact = zorvane::json::ToJsonString(meta, true).ToUtf8();
    if (!indented)
        return compact;
    rapidjson::Document document;
    document.Parse(compact.c_str());
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    document.Accept(writer);
    return buffer.GetString();
}

// Technical values per article in the texture's stored metadata.
std::vector<USize> StoredValues(const hostsim::StoredPart& part) {
    const hostsim::StoredSection* stored = part.FindSection(veltrano::services::TextureMetadataSection);
    if (stored == nullptr)
        return {};
    const MetaFile meta = veltrano::models::StoredMetaFile(stored->data.data(), stored->data.size());
    std::vector<USize> values;
    for (const auto& article : meta.ArticleMix.items)
        values.push_back(article.TechnicalInfo.items.GetSize());
    return values;
}

struct MetadataSizeCase {
    std::string what;
    std::function<std::string()> text;
    std::size_t atLeastBytes;
    // The technical values of each article that the part keeps; none for a document that is refused.
    std::optional<std::vector<USize>> kept;
};

void PrintTo(const MetadataSizeCase& c, std::ostream* os) {
    *os << c.what;
}

class MetadataSizeImportPort443Test : public OwnPackageImportPort443Test,
                                      public ::testing::WithParamInterface<MetadataSizeCase> {};

// Metadata of real size is read whole, however many elements it holds; metadata that would cost more memory
// than a document may is refused with the reason, and the import fails: nothing is cut.
TEST_P(MetadataSizeImportPort443Test, IsReadWholeOrFailsTheImportWithTheReason) {
    const MetadataSizeCase& c = GetParam();
    const std::string text = c.text();
    ASSERT_GE(text.size(), c.atLeastBytes);
    ASSERT_LE(text.size(), veltrano::models::MaxMetadataBytes);
    server->SetResponse(zvtest::MakeHttpResponse(200, "OK", standin::BuildTexturePackage(text, {181, 83, 47}),
                                                 {{"Content-Type", "application/zip"}}));

    EXPECT_EQ(Import(address), c.kept.has_value());

    EXPECT_EQ(*windowCalls, ShownOnce());
    if (c.kept.has_value()) {
        EXPECT_EQ(StoredMessage(), succeeded);
        ASSERT_EQ(SavedParts().size(), 1u);
        EXPECT_EQ(StoredValues(SavedParts()[0]), *c.kept);
    } else {
        EXPECT_EQ(StoredMessage(), failed);
        EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
        EXPECT_NE(host->Outputs().DebugText().find(
                      "failed while reading the metadata: the texture package's metadata file \"metadata.json\" "
                      "is refused: reading it whole would take more memory than a JSON document may"),
                  std::string::npos)
            << host->Outputs().DebugText();
    }
}

// 30 arrays of 65,536 two-byte numbers in the articles: a package of a few kilobytes whose numbers would
// each become a model.
std::string MultiplyingArrays() {
    std::string article = R"({"ColorName":"Rood","TechnicalInfo":[0)";
    for (int i = 1; i < 65536; ++i)
        article += ",0";
    article += "]}";
    std::string text = zorvane::json::ToJsonString(FacadeBrick(ownTextureId), true).ToUtf8();
    text.pop_back();
    text += R"(,"ArticleMix":[)";
    for (int i = 0; i < 30; ++i)
        text += (i == 0 ? "" : ",") + article;
    return text + "]}";
}

const std::vector<MetadataSizeCase> metadataSizeCases = {
    {"1000 articles of 50 values compact", [] { return ArticlesMetadata(1000, 50, false); }, 2800000,
     std::vector<USize>(1000, 50)},
    {"400 articles of 50 values indented", [] { return ArticlesMetadata(400, 50, true); }, 2400000,
     std::vector<USize>(400, 50)},
    {"arrays of numbers multiplying", MultiplyingArrays, 3000000, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Documents, MetadataSizeImportPort443Test, ::testing::ValuesIn(metadataSizeCases),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Metadata that is no JSON text fails the import at reading the metadata with the true reason and the byte
// where it lies, before anything of it goes into the master script, a folder's name or the library: not as
// metadata that lacks a value. A JSON text is valid UTF-8 without a lone surrogate.
struct MalformedMetadataCase {
    std::string what;
    // The package's metadata file made of the ordinary metadata's text.
    std::function<std::string(const std::string&)> edit;
    // What follows "the texture package's metadata file \"metadata.json\" " in the debug output, for the
    // ordinary metadata's text.
    std::function<std::string(const std::string&)> reason;
};

void PrintTo(const MalformedMetadataCase& c, std::ostream* os) {
    *os << c.what;
}

class MalformedMetadataImportPort443Test : public OwnPackageImportPort443Test,
                                           public ::testing::WithParamInterface<MalformedMetadataCase> {};

const std::string patternTypeKey = "\"PatternType\": \"";

// Where the PatternType's value begins in the text, counted from 1.
std::string PatternTypeByte(const std::string& text) {
    return std::to_string(text.find(patternTypeKey) + patternTypeKey.size() + 1);
}

// The text with `bytes` put before the PatternType's value.
std::string InPatternType(const std::string& text, const std::string& bytes) {
    std::string edited = text;
    edited.insert(edited.find(patternTypeKey) + patternTypeKey.size(), bytes);
    return edited;
}

TEST_P(MalformedMetadataImportPort443Test, FailsAtReadingTheMetadataWithTheTrueReason) {
    const MalformedMetadataCase& c = GetParam();
    const std::string ordinary = standin::FixtureMetadata("normal");
    ASSERT_NE(ordinary.find(patternTypeKey), std::string::npos);
    // The ordinary package, its metadata file edited.
    std::vector<zvtest::ZipEntrySpec> entries;
    for (const auto& [name, content] : zvtest::ReadZipEntries(standin::BuildTexturePackage(ordinary, {181, 83, 47})))
        entries.push_back({name, name == "metadata.json" ? c.edit(ordinary) : content});
    server->SetResponse(zvtest::MakeHttpResponse(200, "OK", zvtest::ZipBytes(entries),
                                                 {{"Content-Type", "application/zip"}}));
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_FALSE(Import(address));

    ExpectFailedBeforeTheLibrary(temporaryBefore,
                                 "Texture import of " + std::string(address) +
                                     " failed while reading the metadata: the texture package's metadata file "
                                     "\"metadata.json\" " +
                                     c.reason(ordinary) + "\n");
    EXPECT_EQ(host->Outputs().DebugText().find("naming the library part"), std::string::npos);
    EXPECT_TRUE(SavedParts().empty());
}

// The reason "is not a JSON text: " + `what`, the same for every text.
std::function<std::string(const std::string&)> NotJson(const std::string& what) {
    return [what](const std::string&) { return "is not a JSON text: " + what; };
}

const std::vector<MalformedMetadataCase> malformedMetadataCases = {
    {"an overlong slash in the PatternType", [](const std::string& t) { return InPatternType(t, "\xC0\xAF"); },
     [](const std::string& t) {
         return "is not a JSON text: a text holds bytes that are not UTF-8 at byte " + PatternTypeByte(t);
     }},
    {"a surrogate in UTF-8 in the PatternType",
     [](const std::string& t) { return InPatternType(t, "\xED\xA0\x80"); },
     [](const std::string& t) {
         return "is not a JSON text: a text holds bytes that are not UTF-8 at byte " + PatternTypeByte(t);
     }},
    {"a lone low surrogate in the PatternType", [](const std::string& t) { return InPatternType(t, "\\uDC00"); },
     [](const std::string& t) { return "is not a JSON text: a text holds a lone surrogate at byte " + PatternTypeByte(t); }},
    {"a lone high surrogate in the PatternType", [](const std::string& t) { return InPatternType(t, "\\uD800"); },
     [](const std::string& t) { return "is not a JSON text: a text holds a lone surrogate at byte " + PatternTypeByte(t); }},
    {"a zero byte at its end", [](const std::string& t) { return t + '\0'; },
     [](const std::string& t) {
         return "is not a JSON text: more text follows the metadata at byte " + std::to_string(t.size() + 1);
     }},
    {"a second root value", [](const std::string& t) { return t + t; },
     [](const std::string& t) {
         return "is not a JSON text: more text follows the metadata at byte " + std::to_string(t.size() + 1);
     }},
    {"a byte-order mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; },
     NotJson("a byte-order mark at byte 1")},
    {"UTF-16",
     [](const std::string& t) {
         std::string wide = "\xFF\xFE";
         for (char c : t)
             wide += std::string{c, '\0'};
         return wide;
     },
     NotJson("a UTF-16 byte-order mark at byte 1")},
    {"its closing brace cut", [](const std::string& t) { return t.substr(0, t.find_last_of('}')); },
     [](const std::string& t) {
         return "is not a JSON text: the text ends after byte " + std::to_string(t.find_last_of('}')) +
                ", before the metadata do";
     }},
    {"a number too large", [](const std::string& t) { return "{\"Scale\":1e999999," + t.substr(t.find('{') + 1); },
     NotJson("a number is too large at byte 10")},
    {"nothing", [](const std::string&) { return std::string(); },
     [](const std::string&) { return std::string("holds no JSON text"); }},
    {"an array", [](const std::string& t) { return "[" + t + "]"; },
     [](const std::string&) { return std::string("holds no JSON object"); }},
};

INSTANTIATE_TEST_SUITE_P(Metadata, MalformedMetadataImportPort443Test, ::testing::ValuesIn(malformedMetadataCases),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.what)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The import runs on the host's main thread, so a service that accepts and then goes silent must not hold
// it: the client's time limit ends the download like any other failed request.
TEST_F(OwnPackageImportPort443Test, AServiceThatGoesSilentEndsTheImportAtTheClientsTimeLimit) {
    server->SetConduct(zvtest::ServerConduct::StallBeforeHandshake);
    e2etest::PostMessage("Earlier texture", false);
    const auto start = std::chrono::steady_clock::now();

    EXPECT_FALSE(Import(address));

    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, networkTimeLimits::handshake);
    EXPECT_LT(elapsed, networkTimeLimits::handshake + std::chrono::seconds(20));
    EXPECT_EQ(*windowCalls, ShownOnce());
    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
}

// A package whose content cannot become a part fails before its first image is copied: the host offers no
// way to take images out of the library again.
struct ContentFailureCase {
    std::string what;
    std::function<void(MetaFile&)> change;
    // The hatch file's text in the package; nothing leaves the hatch out of it.
    std::optional<std::string> hatch;
    std::string reason;
};

void PrintTo(const ContentFailureCase& c, std::ostream* os) {
    *os << c.what;
}

class ContentFailureImportPort443Test : public OwnPackageImportPort443Test,
                                        public ::testing::WithParamInterface<ContentFailureCase> {};

TEST_P(ContentFailureImportPort443Test, ShowsFailedAndAddsNothingToTheLibrary) {
    const ContentFailureCase& c = GetParam();
    MetaFile meta = FacadeBrick(idA);
    c.change(meta);
    const std::string ordinaryHatch = standin::HalfBrickBondHatch();
    ServeEdited(meta, [&](const std::string&, const std::string& content) {
        return content != ordinaryHatch ? std::optional<std::string>(content) : c.hatch;
    });
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_FALSE(Import(address));

    ExpectFailedBeforeTheLibrary(temporaryBefore, "failed while making the library part's script: " + c.reason);
}

const std::string ordinaryHatchHead = ";Veltrano vector hatch\n;Half-brick bond\n;Units: metre\n";

const std::vector<ContentFailureCase> contentFailureCases = {
    {"MainColorHex no hexadecimal number", [](MetaFile& m) { m.MainColorHex.Set("rood"); },
     standin::HalfBrickBondHatch(), "stoi"},
    {"MainColorHex beyond 32 bits", [](MetaFile& m) { m.MainColorHex.Set("FFFFFFFFFF"); },
     standin::HalfBrickBondHatch(), "stoi"},
    {"hatch field no number", [](MetaFile&) {}, ordinaryHatchHead + "bed, 0, 0, 0.22, zero, 0, 0.062, 1\n",
     "stod"},
    {"hatch line of six numbers", [](MetaFile&) {}, ordinaryHatchHead + "bed, 0, 0, 0.22, 0, 0, 0.062\n",
     "a hatch line holds 6"},
    {"hatch file missing", [](MetaFile&) {}, std::nullopt, "the texture's hatch file is missing"},
    {"hatch number of 300 digits", [](MetaFile&) {}, ordinaryHatchHead + "bed, 1e300, 0, 0.22, 0, 0, 0.062, 1\n",
     "the master script would hold a line longer than GDL takes"},
};

INSTANTIATE_TEST_SUITE_P(Packages, ContentFailureImportPort443Test, ::testing::ValuesIn(contentFailureCases),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Every image the metadata names must be in the package as a JPEG picture the import copies and takes, or
// the import fails before its first image is copied, naming the image and the reason.
struct ImageFailureCase {
    std::string what;
    std::function<void(MetaFile&)> change;
    // The package's entry of that name gets these bytes; nothing leaves the entry out.
    std::string entry;
    std::optional<std::function<std::string(const std::string& picture)>> bytes;
    // After "failed while checking the images: the texture's image \""; "%" stands for the TextureId.
    std::string reason;
};

void PrintTo(const ImageFailureCase& c, std::ostream* os) {
    *os << c.what;
}

class ImageFailureImportPort443Test : public OwnPackageImportPort443Test,
                                      public ::testing::WithParamInterface<ImageFailureCase> {};

TEST_P(ImageFailureImportPort443Test, FailsNamingTheImageBeforeAnythingGoesIntoTheLibrary) {
    const ImageFailureCase& c = GetParam();
    MetaFile meta = FacadeBrick(idA);
    c.change(meta);
    ServeEdited(meta, [&](const std::string& name, const std::string& content) -> std::optional<std::string> {
        if (name != c.entry)
            return content;
        if (c.bytes.has_value())
            return (*c.bytes)(content);
        return std::nullopt;
    });
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_FALSE(Import(address));

    EXPECT_EQ(host->Calls().Count("HostImageConvert"), 0u);
    std::string expected = "failed while checking the images: the texture's image \"" + c.reason;
    if (const std::size_t at = expected.find('%'); at != std::string::npos)
        expected.replace(at, 1, GS::Guid(idA).ToUniString().ToUtf8());
    ExpectFailedBeforeTheLibrary(temporaryBefore, expected);
}

const std::vector<ImageFailureCase> imageFailureCases = {
    {"a cut albedo", [](MetaFile&) {}, "albedo.jpg",
     [](const std::string& picture) { return picture.substr(0, picture.size() / 2); },
     "%_albedo.jpg\" is refused: it is cut short or damaged (it does not end with a JPEG end marker)"},
    {"a garbage diffuse", [](MetaFile&) {}, "diffuse.jpg",
     [](const std::string& picture) { return std::string(picture.size(), 'g'); },
     "%_diffuse.jpg\" is refused: it is no JPEG picture"},
    {"a giant frame header", [](MetaFile&) {}, "albedo.jpg",
     [](const std::string& picture) { return zvtest::WithFrameSize(picture, 65000, 65000); },
     "%_albedo.jpg\" is refused: its frame header claims 65000 x 65000 pixels, more than 16384 x 16384"},
    {"a PNG diffuse", [](MetaFile& m) { m.Files.items[0].Filename.Set("diffuse.png"); }, "", std::nullopt,
     "%_diffuse.png\" is no JPEG file (only \"jpg\" and \"jpeg\" files are taken)"},
    // The image that is not there cannot be renamed: it is named as the package names it.
    {"a missing normal image", [](MetaFile&) {}, "normal.jpg", std::nullopt,
     "normal.jpg\" is missing from the package"},
    // A decoder holds these whole as coefficients, 2 bytes a sample, however small the preview it makes.
    {"a progressive albedo of 16384 pixels a side", [](MetaFile&) {}, "albedo.jpg",
     [](const std::string&) {
         return zvtest::WithFrameSize(zvtest::MakeUniformJpeg(64, 64, false, zvtest::JpegScans::Progressive),
                                      16384, 16384);
     },
     "%_albedo.jpg\" is refused: it is read into memory to be decoded, which would take 513 MiB (its file of "
     "1 MiB and 512 MiB for its 16384 x 16384 pixels, which a decoder holds whole as it comes in many "
     "scans), "
     "more than 40 MiB"},
    {"a diffuse in one scan per colour", [](MetaFile&) {}, "diffuse.jpg",
     [](const std::string&) {
         return zvtest::WithFrameSize(
             zvtest::MakeUniformJpeg(64, 64, true, zvtest::JpegScans::OneScanPerComponent), 8192, 8192);
     },
     "%_diffuse.jpg\" is refused: it comes in many scans, which a decoder holds whole: its 8192 x 8192 "
     "pixels would take 192 MiB to decode"},
    // A decoder passes over the stuffed zero and reads the frame after the comment, far beyond the bounds of
    // the small frame in the comment.
    {"an albedo of 32768 pixels a side behind a stuffed zero", [](MetaFile&) {}, "albedo.jpg",
     [](const std::string&) {
         return zvtest::WithPictureHiddenBehindAStuffedZero(
             zvtest::WithFrameSize(zvtest::MakeUniformJpeg(64, 64, false, zvtest::JpegScans::Interleaved),
                                   32768, 32768),
             zvtest::MakeTwoColourJpeg(8, 8));
     },
     "%_albedo.jpg\" is refused: it is damaged (bytes that begin no marker stand between its segments, at "
     "byte 3)"},
    {"a progressive diffuse of 5600 pixels a side behind a stuffed zero", [](MetaFile&) {}, "diffuse.jpg",
     [](const std::string&) {
         return zvtest::WithPictureHiddenBehindAStuffedZero(
             zvtest::WithFrameSize(zvtest::MakeUniformJpeg(64, 64, true, zvtest::JpegScans::Progressive),
                                   5600, 5600),
             zvtest::MakeTwoColourJpeg(8, 8));
     },
     "%_diffuse.jpg\" is refused: it is damaged (bytes that begin no marker stand between its segments, at "
     "byte 3)"},
    // A decoder walks every block for each scan.
    {"an albedo of one scan more than the bound", [](MetaFile&) {}, "albedo.jpg",
     [](const std::string&) {
         return zvtest::MakeGreyJpegOfScans(256, 256, static_cast<int>(veltrano::services::MaxJpegScans) + 1);
     },
     "%_albedo.jpg\" is refused: it comes in more than 100 scans, more than any encoder writes"},
    {"a normal image of one scan more than the bound", [](MetaFile&) {}, "normal.jpg",
     [](const std::string&) {
         return zvtest::MakeGreyJpegOfScans(256, 256, static_cast<int>(veltrano::services::MaxJpegScans) + 1);
     },
     "%_normal.jpg\" is refused: it comes in more than 100 scans"},
};

INSTANTIATE_TEST_SUITE_P(Images, ImageFailureImportPort443Test, ::testing::ValuesIn(imageFailureCases),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A JPEG file of the package that the metadata does not name is copied into the library all the same, so
// the same check holds for it.
TEST_F(OwnPackageImportPort443Test, AnExtraJpegThatIsRefusedFailsTheImport) {
    const struct {
        const char* entry;
        std::function<std::string(const std::string& picture)> bytes;
        std::string reason;
    } cases[] = {
        {"extra.jpg", [](const std::string& picture) { return picture.substr(0, picture.size() / 2); },
         "extra.jpg\" is refused: it is cut short or damaged (it does not end with a JPEG end marker)"},
        {"extra.jpeg",
         [](const std::string& picture) { return zvtest::WithFrameSize(picture, 65000, 65000); },
         "extra.jpeg\" is refused: its frame header claims 65000 x 65000 pixels, more than 16384 x 16384"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        std::vector<zvtest::ZipEntrySpec> entries;
        std::string albedo;
        for (const auto& [name, content] : zvtest::ReadZipEntries(standin::BuildTexturePackage(
                 zorvane::json::ToJsonString(FacadeBrick(idA), true).ToUtf8(), {181, 83, 47}))) {
            entries.push_back({name, content});
            if (name == "albedo.jpg")
                albedo = content;
        }
        ASSERT_FALSE(albedo.empty());
        entries.push_back({c.entry, c.bytes(albedo)});
        server->SetResponse(zvtest::MakeHttpResponse(200, "OK", zvtest::ZipBytes(entries)));
        const std::string debugBefore = host->Outputs().DebugText();

        EXPECT_FALSE(Import(address));

        EXPECT_EQ(StoredMessage(), failed);
        EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
        EXPECT_EQ(host->Calls().Count("HostLibraryAddFiles"), 0u);
        const std::string expected = "failed while checking the images: the texture's image \"" + c.reason;
        EXPECT_NE(host->Outputs().DebugText().substr(debugBefore.size()).find(expected), std::string::npos)
            << expected << "\n"
            << host->Outputs().DebugText();
    }
}

// The albedo image is read into memory and decoded for the preview, a progressive one held whole as
// coefficients: the largest the decoding bound takes (a colour picture of 3,584 pixels a side, 36.75 MiB of
// coefficients, grown by comments to fill the bound with its file) is imported with its preview, and one
// byte more fails the import before anything goes into the library.
TEST_F(OwnPackageImportPort443Test, AProgressiveAlbedoIsTakenUpToTheDecodingBound) {
    const auto serveAlbedo = [this](const std::string& albedo) {
        ServeEdited(FacadeBrick(idA), [&](const std::string& name, const std::string& content) {
            return std::optional<std::string>(name == "albedo.jpg" ? albedo : content);
        });
    };
    const std::string progressive =
        zvtest::MakeUniformJpeg(3584, 3584, true, zvtest::JpegScans::Progressive, 0x336699);
    const std::size_t coefficients = (448 * 448 + 2 * 224 * 224) * 128;
    const std::size_t fileRoom = veltrano::services::MaxJpegDecodingBytes - coefficients;
    serveAlbedo(zvtest::WithCommentsToSize(progressive, fileRoom + 1));
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_FALSE(Import(address));

    EXPECT_EQ(host->Calls().Count("HostImageConvert"), 0u);
    ExpectFailedBeforeTheLibrary(temporaryBefore, "failed while checking the images: the texture's image \"" +
                                                      GS::Guid(idA).ToUniString().ToUtf8() +
                                                      "_albedo.jpg\" is refused: it is read into memory to be "
                                                      "decoded, which would take 41 MiB (its file of 4 MiB and "
                                                      "37 MiB for its 3584 x 3584 pixels, which a decoder holds "
                                                      "whole as it comes in many scans), more than 40 MiB");

    serveAlbedo(zvtest::WithCommentsToSize(progressive, fileRoom));

    ASSERT_TRUE(Import(address)) << host->Outputs().DebugText();

    ASSERT_EQ(SavedParts().size(), 1u);
    EXPECT_EQ(RawImages(), ImageNames(idA));
    const std::string& preview = SavedParts()[0].sections.at(4).data;
    ASSERT_EQ(preview.substr(0, 10), std::string("image/gif\0", 10));
    EXPECT_EQ(zvtest::DecodeGifSize(preview.substr(10)), (zvtest::PictureSize{256, 256}));
    const int pixel = zvtest::GifPixel(preview.substr(10), 128, 128);
    for (const int shift : {16, 8, 0})
        EXPECT_NEAR((pixel >> shift) & 0xFF, (0x336699 >> shift) & 0xFF, 12) << std::hex << pixel;
}

// An albedo of as many scans as the bound is imported with its preview, which the host decodes from all its
// scans.
TEST_F(OwnPackageImportPort443Test, AnAlbedoOfAsManyScansAsTheBoundIsImported) {
    const std::string albedo =
        zvtest::MakeGreyJpegOfScans(512, 512, static_cast<int>(veltrano::services::MaxJpegScans));
    ServeEdited(FacadeBrick(idA), [&](const std::string& name, const std::string& content) {
        return std::optional<std::string>(name == "albedo.jpg" ? albedo : content);
    });

    ASSERT_TRUE(Import(address)) << host->Outputs().DebugText();

    EXPECT_EQ(RawImages(), ImageNames(idA));
    const std::string& preview = SavedParts().at(0).sections.at(4).data;
    ASSERT_EQ(preview.substr(0, 10), std::string("image/gif\0", 10));
    EXPECT_EQ(zvtest::DecodeGifSize(preview.substr(10)), (zvtest::PictureSize{256, 256}));
    EXPECT_NEAR(zvtest::GifPixel(preview.substr(10), 128, 128) & 0xFF, 140, 12);
}

// ---- The stand-in service misbehaving while it serves the package ----

// The limits the import downloads with in this test program: a rate window of 400 ms instead of 30 s, and a
// size cap of 4 MiB instead of the unpacking's 1 GiB, so that a dripping or endless answer takes a moment.
constexpr const char* shortDownloadLimits = "400,4194304";

struct MisbehaviourCase {
    std::string what;
    standin::PackageConduct conduct;
    // What the debug output gives as the reason, after "failed while downloading the package: "; empty for
    // a download that succeeds.
    std::string reason;
};

void PrintTo(const MisbehaviourCase& c, std::ostream* os) {
    *os << c.what;
}

class MisbehavingServiceImportPort443Test : public StandinImportTest,
                                            public ::testing::WithParamInterface<MisbehaviourCase> {
protected:
    void SetUp() override {
        ::setenv(zvtest::testDownloadLimitsVariable, shortDownloadLimits, 1);
        StandinImportTest::SetUp();
    }
    void TearDown() override {
        StandinImportTest::TearDown();
        ::unsetenv(zvtest::testDownloadLimitsVariable);
    }
};

TEST_P(MisbehavingServiceImportPort443Test, EndsAsEveryFailedImportDoes) {
    const MisbehaviourCase& c = GetParam();
    service->SetPackageConduct(c.conduct);
    e2etest::PostMessage("Earlier texture", false);
    const std::size_t temporaryBefore = host->TemporaryEntryCount();
    const auto start = std::chrono::steady_clock::now();

    const bool imported = Import(Address("normal"));

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(*windowCalls, ShownOnce());
    EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
    if (c.reason.empty()) {
        EXPECT_TRUE(imported) << host->Outputs().DebugText();
        EXPECT_EQ(StoredMessage(), succeeded);
        EXPECT_EQ(SavedParts().size(), 1u);
        return;
    }
    EXPECT_FALSE(imported);
    EXPECT_EQ(pageMessages, std::vector<std::string>{failed});
    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_EQ(SavedParts().size(), 0u);
    EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
    const std::string line =
        "Texture import of " + Address("normal") + " failed while downloading the package: " + c.reason;
    EXPECT_EQ(host->Outputs().DebugText().substr(0, line.size()), line) << host->Outputs().DebugText();
}

using standin::PackageMisbehaviour;
const std::vector<MisbehaviourCase> misbehaviourCases = {
    {"404", standin::Conduct(PackageMisbehaviour::NotFound), "the answer's status is 404"},
    {"500", standin::Conduct(PackageMisbehaviour::ServerError), "the answer's status is 500"},
    {"redirect", standin::Conduct(PackageMisbehaviour::Redirect), "the answer's status is 302"},
    {"closed mid-body", standin::Conduct(PackageMisbehaviour::CloseMidBody), "failed to read response"},
    {"plain HTTP", standin::Conduct(PackageMisbehaviour::PlainHttp), "failed on ssl handshake "},
    // One byte every 50 ms never makes up 1 KiB within the window, though it never goes silent either.
    {"drip", standin::Conduct(PackageMisbehaviour::Drip, 1, 50),
     "download too slow: fewer than 1024 bytes arrived within 400 ms"},
    // 2 KiB every 150 ms: slow, but steady enough; it takes several windows and succeeds.
    {"slow but steady", standin::Conduct(PackageMisbehaviour::Drip, 2048, 150), ""},
    {"Content-Length above the cap", standin::Conduct(PackageMisbehaviour::HugeContentLength, 1, 0, std::uint64_t{2} << 30),
     "download too large: the body is larger than 4194304 bytes"},
    {"endless body", standin::Conduct(PackageMisbehaviour::HugeBody, 1, 0, 64 * 1024 * 1024),
     "download too large: the body is larger than 4194304 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Downloads, MisbehavingServiceImportPort443Test, ::testing::ValuesIn(misbehaviourCases),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : info.param.what)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(PackageDownloadLimits, AreTheNetworksLeastPaceAndTheUnpackingsSizeCap) {
    const DownloadLimits production = veltrano::services::ProductionPackageDownloadLimits();
    EXPECT_EQ(production.rateWindow, std::chrono::seconds(30));
    EXPECT_EQ(production.minBytes, 1024u);
    EXPECT_EQ(production.maxBodyBytes, veltrano::services::MaxPackageUncompressedBytes);
    // Without the test variable the import runs with exactly these.
    ::unsetenv(zvtest::testDownloadLimitsVariable);
    const DownloadLimits used = veltrano::services::PackageDownloadLimits();
    EXPECT_EQ(used.rateWindow, production.rateWindow);
    EXPECT_EQ(used.minBytes, production.minBytes);
    EXPECT_EQ(used.maxBodyBytes, production.maxBodyBytes);
}

// ---- Addresses that name no host ----

struct NoHostCase {
    std::string what;
    std::string address;
};

void PrintTo(const NoHostCase& c, std::ostream* os) {
    *os << c.what;
}

class NoHostImportTest : public ImportTest, public ::testing::WithParamInterface<NoHostCase> {};

// The client cannot even ask: the import ends as for any other status than 200.
TEST_P(NoHostImportTest, ShowsFailed) {
    e2etest::PostMessage("Earlier texture", false);

    EXPECT_FALSE(Import(GetParam().address));

    EXPECT_EQ(*windowCalls, ShownOnce());
    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Addresses, NoHostImportTest,
                         ::testing::Values(NoHostCase{"empty", ""}, NoHostCase{"words", "not an address"},
                                           NoHostCase{"path_only", "/api/textures/update/x"},
                                           NoHostCase{"empty_authority", "https:///api/textures/update/x"}),
                         [](const auto& info) { return info.param.what; });

} // namespace
