// The texture import when the library cannot take it (the host refusing, a full disk, a folder made
// read-only) and when the host is killed in the middle of it.

#include "e2e/ImportTestSupport.hpp"

#include "hostsim/LibraryFiles.hpp"
#include "hostsim/ScratchFolder.hpp"
#include "standin/FixtureMetadata.hpp"
#include "standin/TexturePackageBuilder.hpp"

#include "import/TextureImporter.hpp"
#include "services/FileLocation.hpp"
#include "testing/ChildProcess.hpp"
#include "testing/LoopbackTlsServer.hpp"
#include "testing/PrivateMounts.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestPausePoint.hpp"

#include "InputOutput/FileSystem.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using e2etest::ImportTest;
using e2etest::StoredMessage;
using veltrano::models::MetaFile;
using veltrano::services::TextureImporter;

namespace {

using namespace std::chrono_literals;

const std::string failed = R"({"message":"Failed","isError":true,"msgType":"TEXTURE_DOWNLOAD"})";
const std::string succeeded = R"({"message":"Gevelsteen","isError":false,"msgType":"TEXTURE_DOWNLOAD"})";

bool Import(const std::string& address) {
    return TextureImporter::ImportFromUrl(GS::UniString(address, GS::CC_UTF8));
}

// Every file below the folder with its bytes, hidden ones included.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const std::string& file : zvtest::FilesBelow(folder))
        contents[file] = zvtest::ReadWholeFile(folder / file);
    return contents;
}

// The packages of the test's own, served on 127.0.0.1:443: the ordinary texture, with images of the brick
// colour the test chooses, so that an update brings other images than the ones in the library.
class LibraryFaultImportPort443Test : public e2etest::OwnServerImportTest {
protected:
    void Serve(zvtest::Rgb brick) {
        server->SetResponse(zvtest::MakeHttpResponse(
            200, "OK", standin::BuildTexturePackage(standin::FixtureMetadata("normal"), brick),
            {{"Content-Type", "application/zip"}}));
    }
    std::string DebugText() { return host->Outputs().DebugText(); }
    std::string FailedWhile(const std::string& stepAndReason) {
        return "Texture import of " + std::string(address) + " failed while " + stepAndReason + "\n";
    }
    std::string CopyFailed(GSErrCode error) {
        return FailedWhile("copying the images into the library: the host did not copy the images (error " +
                           std::to_string(error) + ")");
    }

    static constexpr zvtest::Rgb red{181, 83, 47};
    static constexpr zvtest::Rgb yellow{214, 180, 90};
};

TEST_F(LibraryFaultImportPort443Test, ACopyTheHostRefusesEndsAsEveryFailedImport) {
    Serve(red);
    host->Fail("HostLibraryAddFiles", -2130509050);
    const std::size_t temporaryBefore = host->TemporaryEntryCount();

    EXPECT_FALSE(Import(address));

    EXPECT_EQ(*windowCalls, ShownOnce());
    EXPECT_EQ(pageMessages, std::vector<std::string>{failed});
    EXPECT_EQ(DebugText(), CopyFailed(-2130509050));
    EXPECT_EQ(host->Calls().Count("HostLibraryPartBeginWrite"), 0u);
    EXPECT_EQ(LibraryFiles(), std::vector<std::string>{});
    EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
}

// A library on a file system that offers no locks: the host copies no images there, and the import fails
// as every failed import does, leaving nothing in the library (no empty batch records either).
TEST_F(LibraryFaultImportPort443Test, ALibraryWithoutLocksTakesNothingAndTheImportFailsTold) {
    Serve(red);
    const std::size_t temporaryBefore = host->TemporaryEntryCount();
    for (const char* error : {"ENOLCK", "EOPNOTSUPP"}) {
        SCOPED_TRACE(error);
        ::setenv(hostsim::RefuseLibraryLocksVariable, error, 1);
        const bool imported = Import(address);
        ::unsetenv(hostsim::RefuseLibraryLocksVariable);

        EXPECT_FALSE(imported);
        EXPECT_EQ(StoredMessage(), failed);
        EXPECT_NE(DebugText().find(CopyFailed(IO::IOFailure)), std::string::npos) << DebugText();
        EXPECT_EQ(Contents(LibraryRoot()), (std::map<std::string, std::string>{}));
        EXPECT_EQ(host->TemporaryEntryCount(), temporaryBefore);
    }
}

// An update of a texture in the library that fails once its images are copied: the images are put back,
// and the texture's part and images are byte for byte as before.
TEST_F(LibraryFaultImportPort443Test, AnUpdateThatFailsLeavesThePreviousImagesAndPartAsTheyWere) {
    Serve(red);
    ASSERT_TRUE(Import(address));
    const std::map<std::string, std::string> before = Contents(LibraryRoot());
    ASSERT_EQ(RawImages().size(), 5u);

    const struct {
        const char* operation;
        std::string reason;
    } failures[] = {
        {"HostLibraryPartFinishWrite", "the host did not save the texture's library part"},
        {"HostLibraryPartBeginWrite", "the host did not begin the texture's library part"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.operation);
        Serve(yellow);
        host->Fail(failure.operation, -2130509050);
        const std::string debugBefore = DebugText();

        EXPECT_FALSE(Import(address));

        EXPECT_EQ(StoredMessage(), failed);
        EXPECT_EQ(DebugText().substr(debugBefore.size()),
                  FailedWhile("writing the library part: " + failure.reason));
        EXPECT_EQ(Contents(LibraryRoot()), before);
        ASSERT_EQ(SavedParts().size(), 1u);
        host->ClearFailures();
    }
    // An update that succeeds brings the new images and part.
    Serve(yellow);
    ASSERT_TRUE(Import(address));
    EXPECT_NE(Contents(LibraryRoot()), before);
}

// A section of the part that the host does not open, take or close: the part is not saved, neither as a
// new texture nor over the texture already in the library, whose part and images stay as they were.
TEST_F(LibraryFaultImportPort443Test, APartSectionTheHostRefusesSavesNoPartAndFailsTheImport) {
    const struct {
        const char* type;
        const char* what;
    } sections[] = {
        {"CTXT", "comment"},       {"KWRD", "keywords"},        {"CPYR", "copyright"},
        {"1DSC", "master script"}, {"GIFF", "preview picture"}, {"VLT1", "metadata"},
    };
    const char* operations[] = {"HostLibraryPartOpenSection", "HostLibraryPartAppendBytes",
                                "HostLibraryPartCloseSection"};
    std::optional<std::map<std::string, std::string>> before; // the library after a good first import
    for (const bool update : {false, true}) {
        if (update) {
            Serve(red);
            ASSERT_TRUE(Import(address));
            before = Contents(LibraryRoot());
        }
        for (const auto& section : sections)
            for (const char* operation : operations) {
                SCOPED_TRACE(std::string(update ? "update, " : "first import, ") + operation + " " +
                             section.type);
                Serve(update ? yellow : red);
                host->Fail(operation, -2130509050, section.type);
                const std::string debugBefore = DebugText();

                EXPECT_FALSE(Import(address));

                EXPECT_EQ(StoredMessage(), failed);
                EXPECT_EQ(DebugText().substr(debugBefore.size()),
                          FailedWhile("writing the library part: the host did not take the texture's " +
                                      std::string(section.what) + "; the part is not saved"));
                EXPECT_EQ(host->Calls().Count("HostLibraryPartFinishWrite"), update ? 1u : 0u);
                if (update) {
                    EXPECT_EQ(Contents(LibraryRoot()), *before);
                    EXPECT_EQ(SavedParts().size(), 1u);
                } else {
                    EXPECT_EQ(SavedParts().size(), 0u);
                }
                host->ClearFailures();
            }
    }
}

// The same with the faults made real: the library on a small disk of its own, or a folder of it made
// read-only, in a mount namespace of the test's own.
class LibraryDiskImportPort443Test : public LibraryFaultImportPort443Test {
protected:
    void SetUp() override {
        ZV_ENTER_PRIVATE_MOUNTS();
        LibraryFaultImportPort443Test::SetUp();
        mounts = std::make_unique<zvtest::PrivateMounts>();
    }
    void TearDown() override {
        mounts.reset();
        LibraryFaultImportPort443Test::TearDown();
    }

    // The update failed at the copy, told as every failed import, and the library is as it was.
    void ExpectTheCopyFailedLeaving(const std::map<std::string, std::string>& before) {
        EXPECT_EQ(StoredMessage(), failed);
        EXPECT_EQ(DebugText(), CopyFailed(IO::IOFailure));
        EXPECT_EQ(Contents(LibraryRoot()), before);
    }

    std::unique_ptr<zvtest::PrivateMounts> mounts;
};

TEST_F(LibraryDiskImportPort443Test, AFullLibraryDiskFailsTheImportAndLeavesTheTextureAsItWas) {
    mounts->SmallDisk(LibraryRoot(), 32 * 1024 * 1024);
    Serve(red);
    ASSERT_TRUE(Import(address));
    const std::map<std::string, std::string> before = Contents(LibraryRoot());
    zvtest::FillDisk(LibraryRoot(), 16 * 1024);
    const std::string filler = zvtest::ReadWholeFile(LibraryRoot() / "filler");

    Serve(yellow);
    EXPECT_FALSE(Import(address));

    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_NE(DebugText().find(CopyFailed(IO::IOFailure)), std::string::npos) << DebugText();
    std::map<std::string, std::string> after = Contents(LibraryRoot());
    EXPECT_EQ(after["filler"], filler);
    after.erase("filler");
    EXPECT_EQ(after, before);
    ASSERT_EQ(SavedParts().size(), 1u);
}

TEST_F(LibraryDiskImportPort443Test, AFirstImportOnAFullLibraryDiskAddsNothing) {
    mounts->SmallDisk(LibraryRoot(), 1024 * 1024);
    zvtest::FillDisk(LibraryRoot(), 16 * 1024);
    Serve(red);

    EXPECT_FALSE(Import(address));

    EXPECT_EQ(StoredMessage(), failed);
    EXPECT_EQ(LibraryFiles(), std::vector<std::string>{"filler"});
    EXPECT_EQ(host->Calls().Count("HostLibraryPartBeginWrite"), 0u);
}

TEST_F(LibraryDiskImportPort443Test, AnImageFolderMadeReadOnlyFailsTheImportInsteadOfSayingOk) {
    Serve(red);
    ASSERT_TRUE(Import(address));
    const std::map<std::string, std::string> before = Contents(LibraryRoot());
    mounts->ReadOnly(LibraryRoot() / "veltrano" / "rawimages");

    Serve(yellow);
    EXPECT_FALSE(Import(address));

    ExpectTheCopyFailedLeaving(before);
}

// The last image the host copies cannot take its place (a mount point, which no rename replaces), so the
// images before it have replaced theirs when the copy fails: they are put back, and the texture stays.
TEST_F(LibraryDiskImportPort443Test, AnUpdateWhoseCopyFailsHalfWayLeavesTheTextureAsItWas) {
    Serve(red);
    ASSERT_TRUE(Import(address));
    const std::vector<std::string> images = RawImages();
    ASSERT_EQ(images.size(), 5u);
    const std::map<std::string, std::string> before = Contents(LibraryRoot());
    mounts->ReadOnly(LibraryRoot() / "veltrano" / "rawimages" / images.back());

    Serve(yellow);
    EXPECT_FALSE(Import(address));

    ExpectTheCopyFailedLeaving(before);
    EXPECT_EQ(SavedParts().size(), 1u);
}

// ---- The host killed in the middle of an import ----

// The simulated host's program imports the stand-in's texture and is killed with SIGKILL at one step.
class KilledImportPort443Test : public e2etest::StandinProgramTest {
protected:
    std::string Address() const { return StandinProgramTest::Address("normal"); }
    // Runs the import of `imports` addresses in a new host under `root` and kills it at the step.
    std::string KillAt(const fs::path& root, const std::string& step, int imports) {
        std::vector<std::string> arguments = {"import", "--root", root.string()};
        for (int i = 0; i < imports; ++i)
            arguments.push_back(Address());
        zvtest::ChildProcess child(HOSTSIM_PATH, arguments,
                                   {Trust(), std::string(zvtest::testPauseVariable) + "=" + step});
        const std::string errors = child.ReadErrorsUntil("paused at " + step + "\n", 60s);
        child.Signal(SIGKILL);
        child.Wait();
        return errors;
    }
};

TEST_F(KilledImportPort443Test, LeavesNoCutFileInTheLibraryAndItsLeftoversGoAtTheNextStart) {
    const std::string g = standin::fixtureIds::normal;
    // Every image the library may hold is one of the package's, whole.
    std::set<std::string> packageFiles;
    for (const auto& entry : zvtest::ReadZipEntries(service->Catalogue().Named("normal").package))
        packageFiles.insert(entry.second);
    const struct {
        std::string step;
        int imports;
        bool partThere; // a part from an import that was not killed stands in the library
    } steps[] = {
        {"import: package downloaded", 1, false},
        {"import: package unpacked", 1, false},
        {"import: images copied", 1, false},
        {"import: part being written", 1, false},
        {"import: images copied@2", 2, true},
        {"import: part being written@2", 2, true},
        // Inside the host's own writes.
        {"host: files copied beside their places", 1, false},
        {"host: files copied beside their places@2", 2, true},
        {"host: part written beside its place@2", 2, true},
        // The first part there to swap out is that of the second import.
        {"host: part swapped into its place", 2, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        const fs::path root = scratch.Path() / ("host" + std::to_string(&step - steps));
        const std::string errors = KillAt(root, step.step, step.imports);
        ASSERT_NE(errors.find("paused at " + step.step), std::string::npos) << "standard error: " << errors;

        // What the killed import was working on is still in its own temporary folder.
        const fs::path temporary = root / "temp";
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(temporary))
            left.push_back(entry.path().filename().string());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].starts_with("VeltranoAddOn-")) << left[0];

        // The library shows whole files only: no image cut or empty, and the part of an earlier import
        // whole in its folder. What the host was writing stands under hidden names.
        const fs::path library = root / "projects" / "project1" / "Embedded Library";
        std::size_t parts = 0;
        for (const std::string& file : zvtest::FilesBelow(library)) {
            if (file.find("/.") != std::string::npos)
                continue;
            if (file.starts_with("veltrano/rawimages/")) {
                EXPECT_EQ(packageFiles.count(zvtest::ReadWholeFile(library / file)), 1u) << file;
            } else if (file.ends_with(".libpart/part.json"))
                ++parts;
        }
        EXPECT_EQ(parts, step.partThere ? 1u : 0u);
        if (step.partThere) {
            EXPECT_EQ(zvtest::FilesBelow(library / "Rood genuanceerd" / "Halfsteens verband - WF 210x50x100" /
                                         "Voeg lichtgrijs 1.20-1.00" / ("Gevelsteen_" + g + ".libpart"))
                          .size(),
                      7u);
        }

        // The next start removes the killed import's folder, and nothing else of the host's.
        {
            hostsim::SimulatedHost host(root);
            fs::create_directories(temporary / "the host's own");
            EXPECT_EQ(RemoveTemporaryLeftovers(), 1);
            EXPECT_EQ(zvtest::FilesBelow(temporary), std::vector<std::string>{});
            EXPECT_TRUE(fs::is_directory(temporary / "the host's own"));
        }
        for (const std::string& file : zvtest::FilesBelow(library))
            EXPECT_EQ(file.find("/."), std::string::npos) << file << " was left by the killed host";
    }
}

} // namespace
