/*
 * Tests the import of a texture package on a simulated host. Unpack writes a zip into the scratch
 * folder and extracts it into a new temporary folder. FindMetaFile then reads the package
 * metadata, PrepareTextureFiles renames image files and their entries, CollectJpegFiles gathers
 * the JPEG files left, and TextureImporter::CopyImagesToLibrary copies them into the project's
 * embedded library. The tests call these steps in that order, each working on the folder and
 * metadata the previous step left. The host records its calls and can be made to fail one, which
 * the last tests use to check which error the copy answers.
 */
#include "testing/ZipTestArchives.hpp"

#include "hostsim/HostTestFixture.hpp"

#include "import/TextureImporter.hpp"
#include "import/TexturePackageFiles.hpp"
#include "import/ZipExtraction.hpp"
#include "services/FileLocation.hpp"

#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostOperations.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace veltrano::services;
using veltrano::models::File;
using veltrano::models::MetaFile;
using zvtest::FilesBelow;
using zvtest::ReadWholeFile;
using zvtest::WriteWholeFile;
using zvtest::WriteZip;
using zvtest::ZipEntrySpec;

namespace {

// The renamed files carry the id in this upper-case form although the metadata spells it in lower
// case, so the expected names are built from this constant.
constexpr const char* TextureId = "8D7C6B5A-4F3E-4D2C-9B1A-0F1E2D3C4B5A";

// Five entries whose Types mix upper and lower case, one filename without an extension and one
// hatch; each Filename names a file that Package writes.
const std::string metadata = R"({
    "TextureId": "8d7c6b5a-4f3e-4d2c-9b1a-0f1e2d3c4b5a",
    "ProductType": "Gevelsteen",
    "Files": [
        {"Type": "Diffuse Texture", "Filename": "brick.jpg"},
        {"Type": "ALBEDO TEXTURE", "Filename": "albedo.jpeg"},
        {"Type": "normal texture", "Filename": "normal.png"},
        {"Type": "ao Texture", "Filename": "ao"},
        {"Type": "vector hatch single", "Filename": "hatch.txt"}
    ]
})";

// The package of a texture as the service builds it, plus what tests add.
std::vector<ZipEntrySpec> Package(std::vector<ZipEntrySpec> extra = {}) {
    // Besides the five named files, photo.JPG and other.jpg appear in no metadata entry, and sub/
    // holds a nested image and a second meta.json with another id, which the tests expect to be
    // ignored because it is not at the top level.
    std::vector<ZipEntrySpec> entries = {
        {"meta.json", metadata},
        {"brick.jpg", "diffuse"},
        {"albedo.jpeg", "albedo"},
        {"normal.png", "normal"},
        {"ao", "ao"},
        {"hatch.txt", "0 0 0.215 0"},
        {"photo.JPG", "upper case"},
        {"other.jpg", "other"},
        {"sub/", "", ZipEntrySpec::Folder},
        {"sub/nested.jpg", "nested"},
        {"sub/meta.json", R"({"TextureId": "00000000-0000-0000-0000-000000000001"})"},
    };
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// Folders are listed too, since the second argument is not looked at. The vector keeps the order
// Enumerate reports, and the expectations list names in byte order, so they depend on that order.
std::vector<std::string> Names(const IO::Folder& folder) {
    std::vector<std::string> names;
    folder.Enumerate([&](const IO::Name& name, bool) { names.push_back(name.ToString().ToUtf8()); });
    return names;
}

// "<unset>" marks an entry with no Filename, keeping it distinct from an empty Filename, which
// yields an empty string.
std::vector<std::string> Filenames(const MetaFile& meta) {
    std::vector<std::string> names;
    for (const File& file : meta.Files.items)
        names.push_back(file.Filename.value ? file.Filename.value->ToUtf8() : "<unset>");
    return names;
}

class TexturePackageFilesTest : public HostTest {
protected:
    // Unpacks the entries into a new folder of the host's temporary folder, as the import does.
    IO::Folder Unpack(const std::vector<ZipEntrySpec>& entries) {
        // The counter gives each archive its own name, package1.zip, package2.zip and so on, so a
        // loop of Unpack calls within one test never overwrites an earlier archive.
        const fs::path archive = scratch.Path() / ("package" + std::to_string(++packages) + ".zip");
        WriteZip(archive, entries);
        const IO::Location folder = MakeTempFolder(false);
        ExtractionProgress progress;
        progress.total = static_cast<Int32>(entries.size());
        // ExtractZipArchive answers 0 on success; EXPECT rather than ASSERT marks a failed
        // extraction while still handing back the folder.
        EXPECT_EQ(ExtractZipArchive(archive.c_str(), folder.ToDisplayText().ToCStr().c_str(),
                                    onZipEntryExtracted, &progress),
                  0);
        return IO::Folder(folder);
    }

    fs::path LibraryFolder(const std::string& relative) {
        return host->Project().Library().Root() / relative;
    }

    int packages = 0;
};

} // namespace

TEST_F(TexturePackageFilesTest, TextureImagesAreRenamedWithTheFirstWordOfTheirTypeInItsCase) {
    const IO::Folder folder = Unpack(Package());
    std::optional<MetaFile> meta = FindMetaFile(folder);
    ASSERT_TRUE(meta.has_value());
    const MetaFile& updated = PrepareTextureFiles(folder, *meta);
    // The metadata is renamed where it is, not in a copy: it may hold tens of thousands of models.
    EXPECT_EQ(&updated, &*meta);

    // Each new name is the id, an underscore, the first word of the Type as written, then a dot
    // and the old extension: "ALBEDO TEXTURE" with albedo.jpeg gives <id>_ALBEDO.jpeg, and ao,
    // which has no extension, gives <id>_ao. with a trailing dot. The hatch entry keeps hatch.txt.
    const std::string g = TextureId;
    const std::vector<std::string> expected = {g + "_Diffuse.jpg", g + "_ALBEDO.jpeg", g + "_normal.png",
                                               g + "_ao.", "hatch.txt"};
    EXPECT_EQ(Filenames(updated), expected);
    EXPECT_EQ(Filenames(*meta), expected);
    // On disk the renamed files replace the old ones, while the files no entry names, meta.json
    // and the sub folder stay as they were.
    EXPECT_EQ(Names(folder),
              (std::vector<std::string>{g + "_ALBEDO.jpeg", g + "_Diffuse.jpg", g + "_ao.", g + "_normal.png",
                                        "hatch.txt", "meta.json", "other.jpg", "photo.JPG", "sub"}));
    EXPECT_EQ(ReadWholeFile(folder.GetLocation().ToPath() / (g + "_Diffuse.jpg")), "diffuse");
}

TEST_F(TexturePackageFilesTest, FilesThatCannotBeNamedSafelyKeepTheirNames) {
    const fs::path outside = scratch.Path() / "outside.jpg";
    struct Case {
        const char* name;
        std::function<void(File&)> change;
        std::string expectedFilename;
    };
    const std::string g = TextureId;
    // Each case spoils the first entry in one way; the metadata then keeps the spoilt Filename,
    // and brick.jpg stays on disk under its own name. A Type must have a first word with no blank
    // before it and none at the end: "Diffuse texture " is refused although its first word is
    // plain.
    const Case cases[] = {
        {"no Filename", [](File& file) { file.Filename.value.reset(); }, "<unset>"},
        {"an empty Filename", [](File& file) { file.Filename.Set(GS::UniString()); }, ""},
        {"a Type without words", [](File& file) { file.Type.Set(GS::UniString("   ")); }, "brick.jpg"},
        {"a Type without a first word", [](File& file) { file.Type.Set(GS::UniString(" texture")); },
         "brick.jpg"},
        {"a Type ending in a blank", [](File& file) { file.Type.Set(GS::UniString("Diffuse texture ")); },
         "brick.jpg"},
        {"an empty Type", [](File& file) { file.Type.Set(GS::UniString()); }, "brick.jpg"},
        {"a Filename leading out", [](File& file) { file.Filename.Set(GS::UniString("../../outside.jpg")); },
         "../../outside.jpg"},
        {"a Filename that is the parent", [](File& file) { file.Filename.Set(GS::UniString("..")); }, ".."},
        {"a Filename with a backslash", [](File& file) { file.Filename.Set(GS::UniString("..\\brick.jpg")); },
         "..\\brick.jpg"},
        {"a first word leading out", [](File& file) { file.Type.Set(GS::UniString("../../../x texture")); },
         "brick.jpg"},
        {"a Filename that does not exist",
         [](File& file) { file.Filename.Set(GS::UniString("missing.jpg")); }, "missing.jpg"},
    };
    // Written before the cases so that any case that moved or overwrote it would change its
    // content.
    WriteWholeFile(outside, "outside");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh unpacked folder, so a rename from an earlier case cannot carry
        // over.
        const IO::Folder folder = Unpack(Package());
        MetaFile meta = *FindMetaFile(folder);
        // Entry 0 is the Diffuse Texture entry for brick.jpg, the first in the metadata.
        File& file = meta.Files.items[0];
        c.change(file);
        const MetaFile updated = PrepareTextureFiles(folder, meta);
        EXPECT_EQ(Filenames(updated)[0], c.expectedFilename);
        // The other texture images are renamed as usual.
        EXPECT_EQ(Filenames(updated)[1], g + "_ALBEDO.jpeg");
        EXPECT_EQ(Names(folder),
                  (std::vector<std::string>{g + "_ALBEDO.jpeg", g + "_ao.", g + "_normal.png", "brick.jpg",
                                            "hatch.txt", "meta.json", "other.jpg", "photo.JPG", "sub"}));
        EXPECT_EQ(ReadWholeFile(outside), "outside");
        // Nothing left the unpacked folders for the temporary folder either.
        for (const auto& entry : fs::directory_iterator(host->SpecialLocationRoot(IO::FileSystem::Temporary)))
            EXPECT_TRUE(entry.is_directory()) << entry.path().filename();
    }
}

TEST_F(TexturePackageFilesTest, WithoutTextureIdNothingIsRenamed) {
    const IO::Folder folder = Unpack(Package());
    MetaFile meta = *FindMetaFile(folder);
    // With the id removed no name can be built, so every Filename stays as the package gave it,
    // even those with renamable Types.
    meta.TextureId.value.reset();
    const MetaFile updated = PrepareTextureFiles(folder, meta);
    EXPECT_EQ(Filenames(updated),
              (std::vector<std::string>{"brick.jpg", "albedo.jpeg", "normal.png", "ao", "hatch.txt"}));
}

TEST_F(TexturePackageFilesTest, TheMetadataFileIsTheLastTopLevelJsonFile) {
    // Only top-level files with the lower-case .json extension are candidates, and the last by
    // name decides. A candidate that cannot be read throws GS::GeneralException with the reason
    // held in refused, even when an earlier file was good.
    struct Case {
        const char* name;
        std::vector<ZipEntrySpec> entries;
        std::optional<std::string> textureId; // nothing: no metadata found
        // Why the metadata file read is refused; empty for one that is read.
        std::string refused = "";
    };
    // b.json is written first but named last, so name order, not archive order, picks it. Byte
    // positions in the messages count from 1: the TextureId object is 53 bytes, so the zero byte
    // right after it is byte 54, and the x after the blank is byte 55.
    const Case cases[] = {
        {"one file",
         {{"meta.json", R"({"TextureId": "11111111-1111-1111-1111-111111111111"})"}},
         "11111111-1111-1111-1111-111111111111"},
        {"two files: the last by name wins",
         {{"b.json", R"({"TextureId": "22222222-2222-2222-2222-222222222222"})"},
          {"a.json", R"({"TextureId": "11111111-1111-1111-1111-111111111111"})"}},
         "22222222-2222-2222-2222-222222222222"},
        {"a later file that is no metadata replaces an earlier one",
         {{"a.json", R"({"TextureId": "11111111-1111-1111-1111-111111111111"})"}, {"b.json", "not json"}},
         "", "the texture package's metadata file \"b.json\" is not a JSON text: an unexpected character at byte 2"},
        // Read to its end: a zero byte does not hide what follows it.
        {"a zero byte and a second text after the metadata",
         {{"meta.json", std::string(R"({"TextureId": "11111111-1111-1111-1111-111111111111"})") + '\0' +
                            R"({"TextureId": "22222222-2222-2222-2222-222222222222"})"}},
         "", "the texture package's metadata file \"meta.json\" is not a JSON text: more text follows the metadata at byte 54"},
        {"text after the metadata",
         {{"meta.json", R"({"TextureId": "11111111-1111-1111-1111-111111111111"} x)"}},
         "", "the texture package's metadata file \"meta.json\" is not a JSON text: more text follows the metadata at byte 55"},
        {"an empty file", {{"meta.json", ""}}, "", "the texture package's metadata file \"meta.json\" holds no JSON text"},
        {"no object", {{"meta.json", "[]"}}, "", "the texture package's metadata file \"meta.json\" holds no JSON object"},
        {"only in a sub-folder",
         {{"sub/meta.json", R"({"TextureId": "11111111-1111-1111-1111-111111111111"})"}, {"brick.jpg", "x"}},
         std::nullopt},
        {"an upper-case extension",
         {{"meta.JSON", R"({"TextureId": "11111111-1111-1111-1111-111111111111"})"}},
         std::nullopt},
        {"a folder named like one", {{"meta.json/", "", ZipEntrySpec::Folder}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IO::Folder folder = Unpack(c.entries);
        if (!c.refused.empty()) {
            try {
                FindMetaFile(folder);
                ADD_FAILURE() << "read";
            } catch (const GS::GeneralException& error) {
                EXPECT_EQ(std::string(error.what()), c.refused);
            }
            continue;
        }
        const std::optional<MetaFile> meta = FindMetaFile(folder);
        ASSERT_EQ(meta.has_value(), c.textureId.has_value());
        if (meta) {
            EXPECT_EQ(meta->TextureId.value ? meta->TextureId.value->ToUniString().ToUtf8() : "",
                      *c.textureId);
        }
    }
}

TEST_F(TexturePackageFilesTest, AMetadataFileOverTheSizeCapIsRefusedUnread) {
    // Blanks fill the document up to the size given; it parses either way.
    const auto document = [](UInt64 size) {
        const std::string json = R"({"TextureId": "11111111-1111-1111-1111-111111111111"})";
        // The padding makes the text exactly size bytes long, so the test sits exactly at
        // MaxMetadataFileBytes and then one byte over it.
        return json + std::string(static_cast<std::size_t>(size) - json.size(), ' ');
    };
    const std::optional<MetaFile> atCap =
        FindMetaFile(Unpack({{"meta.json", document(MaxMetadataFileBytes)}}));
    ASSERT_TRUE(atCap.has_value());
    EXPECT_TRUE(atCap->TextureId.value.has_value());

    // b.json is valid and last by name, yet the call throws: a.json, over the cap, is refused
    // although a later file would replace it.
    const IO::Folder over = Unpack({{"a.json", document(MaxMetadataFileBytes + 1)},
                                    {"b.json", R"({"TextureId": "22222222-2222-2222-2222-222222222222"})"}});
    EXPECT_THROW(FindMetaFile(over), GS::GeneralException);
}

TEST_F(TexturePackageFilesTest, OnlyTopLevelJpgAndJpegFilesAreCollected) {
    const IO::Folder folder =
        Unpack(Package({{"picture.jpeg", "p"}, {"folder.jpg/", "", ZipEntrySpec::Folder}}));
    MetaFile meta = *FindMetaFile(folder);
    PrepareTextureFiles(folder, meta);
    GS::Array<std::shared_ptr<IO::File>> files;
    // CollectJpegFiles builds the enumeration callback that fills files. It keeps top-level files
    // ending in lower-case .jpg or .jpeg, so photo.JPG, sub/nested.jpg, the folder.jpg folder, the
    // png and <id>_ao. are all left out.
    folder.Enumerate(CollectJpegFiles(files, folder));
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file->GetLocation().GetLastLocalName().ToString().ToUtf8());
        EXPECT_EQ(file->GetStatus(), NoError);
        EXPECT_EQ(file->GetLocation().ToPath().parent_path(), folder.GetLocation().ToPath());
    }
    const std::string g = TextureId;
    EXPECT_EQ(names, (std::vector<std::string>{g + "_ALBEDO.jpeg", g + "_Diffuse.jpg", "other.jpg",
                                               "picture.jpeg"}));
}

// Each archive counts its own files against how many it holds, however many were unpacked before it.
TEST(ZipProgress, EachExtractedEntryPrintsItsLineWithTheArchivesCount) {
    // onZipEntryExtracted prints one line per call and raises written by one; capturing stdout
    // lets the lines be compared exactly.
    testing::internal::CaptureStdout();
    for (const char* archive : {"Untitled1", "Untitled2"}) {
        ExtractionProgress progress;
        progress.total = 3;
        for (const char* file : {"meta.json", "brick.jpg", "hatch.txt"})
            EXPECT_EQ(onZipEntryExtracted((std::string("tmp/") + archive + "/" + file).c_str(), &progress),
                      0);
        EXPECT_EQ(progress.written, 3);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Extracted: tmp/Untitled1/meta.json (1 of 3)\n"
                                                      "Extracted: tmp/Untitled1/brick.jpg (2 of 3)\n"
                                                      "Extracted: tmp/Untitled1/hatch.txt (3 of 3)\n"
                                                      "Extracted: tmp/Untitled2/meta.json (1 of 3)\n"
                                                      "Extracted: tmp/Untitled2/brick.jpg (2 of 3)\n"
                                                      "Extracted: tmp/Untitled2/hatch.txt (3 of 3)\n");
}

TEST_F(TexturePackageFilesTest, TheImagesLandInTheEmbeddedLibraryAndASecondCopyReplacesTheFirst) {
    const std::string g = TextureId;
    // The second round unpacks a package whose shared.jpg holds other content, and copying with
    // overwrite must replace the first copy.
    for (const char* content : {"first", "second"}) {
        SCOPED_TRACE(content);
        const IO::Folder folder = Unpack(Package({{"shared.jpg", content}}));
        MetaFile meta = *FindMetaFile(folder);
        meta = PrepareTextureFiles(folder, meta);
        GS::Array<std::shared_ptr<IO::File>> files;
        folder.Enumerate(CollectJpegFiles(files, folder));
        // The argument true shows in the host's record as overwrite.
        EXPECT_EQ(TextureImporter::CopyImagesToLibrary("veltrano/rawimages", files, true), NoError);
        EXPECT_EQ(ReadWholeFile(LibraryFolder("veltrano/rawimages/shared.jpg")), content);
    }
    // After both rounds the library holds only the four collected JPEG images.
    EXPECT_EQ(FilesBelow(host->Project().Library().Root()),
              (std::vector<std::string>{"veltrano/rawimages/" + g + "_ALBEDO.jpeg",
                                        "veltrano/rawimages/" + g + "_Diffuse.jpg",
                                        "veltrano/rawimages/other.jpg", "veltrano/rawimages/shared.jpg"}));
    // Each copy asks the host for every level of the path, parent first, even when the folders
    // already exist from the first round.
    EXPECT_EQ(host->Calls().ArgumentsOf("HostLibraryMakeFolder"),
              (std::vector<std::string>{"veltrano", "veltrano/rawimages", "veltrano", "veltrano/rawimages"}));
    EXPECT_EQ(host->Calls().ArgumentsOf("HostLibraryAddFiles").back(),
              "veltrano/rawimages " + g + "_ALBEDO.jpeg " + g +
                  "_Diffuse.jpg other.jpg shared.jpg overwrite");
    EXPECT_TRUE(host->Faults().empty());
}

TEST_F(TexturePackageFilesTest, CopyImagesToLibraryAnswersTheFailureThatDecides) {
    const fs::path source = scratch.Path() / "image.jpg";
    WriteWholeFile(source, "jpg");
    const GS::Array<std::shared_ptr<IO::File>> files{std::make_shared<IO::File>(IO::Location(source))};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        GS::UniString relativePath;
        int expected;
        std::vector<std::string> madeFolders;
        bool copied;
    };
    // Each case arranges one host failure or a bad path, then names the code to answer, the
    // folders asked for and whether a file reached the library. A failing library list or a
    // missing embedded library stops before any folder is made. A failure at the last level is
    // answered with its own code, but a failure only at the first level is answered with
    // HostErr_NotFound instead. A path with .. or a backslash is refused before any folder, empty
    // pieces are skipped, and an empty path copies into the library root.
    const Case cases[] = {
        {"the library list fails",
         [&] { host->Fail("HostLibraries", -21); },
         "veltrano/rawimages",
         -21,
         {},
         false},
        {"no embedded library",
         [&] { host->Project().SetEmbeddedLibraryListed(false); },
         "veltrano/rawimages",
         HostErr_NotFound,
         {},
         false},
        {"the last level fails",
         [&] { host->Fail("HostLibraryMakeFolder", -22, "veltrano/rawimages"); },
         "veltrano/rawimages",
         -22,
         {"veltrano", "veltrano/rawimages"},
         false},
        {"only the first level fails",
         [&] { host->Fail("HostLibraryMakeFolder", -23, "veltrano"); },
         "veltrano/rawimages",
         HostErr_NotFound,
         {"veltrano", "veltrano/rawimages"},
         false},
        {"the copy fails",
         [&] { host->Fail("HostLibraryAddFiles", -24); },
         "veltrano/rawimages",
         -24,
         {"veltrano", "veltrano/rawimages"},
         false},
        {"a piece leading out", [] {}, "veltrano/../..", HostErr_BadParameter, {}, false},
        {"a piece with a backslash", [] {}, "veltrano\\..", HostErr_BadParameter, {}, false},
        {"an empty path copies into the root", [] {}, "", NoError, {}, true},
        {"empty pieces are passed over",
         [] {},
         "/veltrano//rawimages/",
         NoError,
         {"veltrano", "veltrano/rawimages"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous host is destroyed before the next is built, and each host gets its own
        // folder under scratch, so calls, failures and library files never carry over between
        // cases.
        host = nullptr;
        host = std::make_unique<hostsim::SimulatedHost>(scratch.Path() / c.name);
        c.arrange();
        EXPECT_EQ(TextureImporter::CopyImagesToLibrary(c.relativePath, files, true), c.expected);
        EXPECT_EQ(host->Calls().ArgumentsOf("HostLibraryMakeFolder"), c.madeFolders);
        EXPECT_EQ(FilesBelow(host->Project().Library().Root()).empty(), !c.copied);
    }
}
