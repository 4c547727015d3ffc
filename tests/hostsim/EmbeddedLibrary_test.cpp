/*
 * Tests the embedded library that the simulated host keeps in a folder inside the project folder,
 * both through HostLibraries, HostLibraryMakeFolder and HostLibraryAddFiles and through
 * hostsim::EmbeddedLibrary built directly. MakeFolder makes one level at a time and refuses any
 * place that resolves outside the library root. AddFiles copies a batch whole or not at all. Fault
 * tests use private mounts for a small disk or read-only places. Crash tests kill a child at named
 * steps of a batch and check that the next EmbeddedLibrary construction finishes or undoes it
 * whole, while leaving alone the hidden files of a writer that still holds its lock.
 */
#include "HostTestFixture.hpp"

#include "HostInterface/HostOperations.hpp"
#include "InputOutput/FileSystem.hpp"
#include "testing/KilledChild.hpp"
#include "testing/PrivateMounts.hpp"
#include "testing/ZipTestArchives.hpp"

#include "hostsim/EmbeddedLibrary.hpp"
#include "hostsim/LibraryFiles.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

using zvtest::ReadWholeFile;
using zvtest::WriteWholeFile;

class EmbeddedLibraryTest : public HostTest {
protected:
    // The embedded library's root as the host lists it.
    IO::Location LibraryRoot() {
        // HostLibraries returns every listed library and the index of the embedded one; an index
        // of -1 means it is not listed, and then an empty Location comes back.
        GS::Array<API_LibraryInfo> libraries;
        Int32 index = -1;
        EXPECT_EQ(HostLibraries(&libraries, &index), NoError);
        EXPECT_GE(index, 0);
        return index >= 0 ? libraries[static_cast<USize>(index)].location : IO::Location();
    }
    IO::Location InLibrary(const std::string& relative) {
        // std::filesystem's operator/ keeps ".." and link parts as written, so the host must judge
        // where the joined path really leads.
        return IO::Location(LibraryRoot().ToPath() / relative);
    }
    // The root as the simulated project holds it, read without going through a host call, so it
    // can check what the host lists.
    const fs::path& Root() { return host->Project().Library().Root(); }
};

TEST_F(EmbeddedLibraryTest, TheEmbeddedLibraryIsAFolderInsideTheProjectFolder) {
    GS::Array<API_LibraryInfo> libraries;
    Int32 index = -1;
    // A second loaded library, so the embedded one has to be told apart by its index, which is 0
    // here.
    host->Project().AddLoadedLibrary("Other", scratch.Path() / "other library");
    ASSERT_EQ(HostLibraries(&libraries, &index), NoError);
    ASSERT_EQ(libraries.GetSize(), 2u);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(libraries[0].location.ToPath(), Root());
    EXPECT_EQ(Root().parent_path(), host->Project().Folder());
    EXPECT_TRUE(fs::is_directory(Root()));
    EXPECT_EQ(libraries[1].name, GS::UniString("Other"));

    // Once unlisted, the embedded library is gone from the list, the index is -1 and only "Other"
    // remains.
    host->Project().SetEmbeddedLibraryListed(false);
    ASSERT_EQ(HostLibraries(&libraries, &index), NoError);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(libraries.GetSize(), 1u);

    // An injected failure with no argument filter makes HostLibraries return -17.
    host->Fail("HostLibraries", -17);
    EXPECT_EQ(HostLibraries(&libraries, &index), -17);
}

TEST_F(EmbeddedLibraryTest, MakeFolderFollowsTheFolderRules) {
    const fs::path outside = scratch.Path() / "outside";
    fs::create_directories(outside);
    struct Case {
        const char* name;
        std::function<IO::Location()> location;
        GSErrCode expected;
        std::function<bool()> afterwards;
    };
    // The cases run in order and share the library. The second case repeats the first, showing
    // that making an existing folder is NoError. The third case needs the folder the first case
    // made. Only one missing level may be made, so "a/b" is refused while "a" is missing. Places
    // are judged after ".." and links are resolved, so the way out and back in lands at root/back
    // and is allowed.
    const Case cases[] = {
        {"a new first level", [&] { return InLibrary("veltrano"); }, NoError,
         [&] { return fs::is_directory(Root() / "veltrano"); }},
        {"the same folder again", [&] { return InLibrary("veltrano"); }, NoError,
         [&] { return fs::is_directory(Root() / "veltrano"); }},
        {"a second level inside it", [&] { return InLibrary("veltrano/rawimages"); }, NoError,
         [&] { return fs::is_directory(Root() / "veltrano" / "rawimages"); }},
        {"two levels at once", [&] { return InLibrary("a/b"); }, HostErr_NotFound,
         [&] { return !fs::exists(Root() / "a"); }},
        {"a dot-dot way out", [&] { return InLibrary("../escaped"); }, HostErr_OutsideLibrary,
         [&] { return !fs::exists(Root().parent_path() / "escaped"); }},
        {"a dot-dot way out and back in", [&] { return InLibrary("veltrano/../../Embedded Library/back"); },
         NoError, [&] { return fs::is_directory(Root() / "back"); }},
        {"an absolute folder elsewhere", [&] { return IO::Location(outside / "made"); },
         HostErr_OutsideLibrary, [&] { return !fs::exists(outside / "made"); }},
        {"through a link that leads out",
         [&] {
             // A link inside the root that points at the outside folder; making a folder through
             // it must still count as outside.
             fs::create_directory_symlink(outside, Root() / "link");
             return InLibrary("link/made");
         },
         HostErr_OutsideLibrary, [&] { return !fs::exists(outside / "made"); }},
        {"where a file stands",
         [&] {
             // A regular file where the folder would go gives AlreadyExists and stays a file.
             WriteWholeFile(Root() / "file", "x");
             return InLibrary("file");
         },
         HostErr_AlreadyExists, [&] { return fs::is_regular_file(Root() / "file"); }},
        {"the root itself", [&] { return LibraryRoot(); }, HostErr_OutsideLibrary, [] { return true; }},
        {"an empty location", [] { return IO::Location(); }, HostErr_OutsideLibrary, [] { return true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IO::Location location = c.location();
        EXPECT_EQ(HostLibraryMakeFolder(&location), c.expected);
        EXPECT_TRUE(c.afterwards());
    }
    // The call log holds one entry per case, with each place written after resolution: relative to
    // the root, "." for the root itself, and "outside" for anything that resolves beyond it,
    // including the empty location.
    EXPECT_EQ(host->Calls().ArgumentsOf("HostLibraryMakeFolder"),
              (std::vector<std::string>{"veltrano", "veltrano", "veltrano/rawimages", "a/b", "outside",
                                        "back", "outside", "outside", "file", ".", "outside"}));
}

TEST_F(EmbeddedLibraryTest, MakeFolderFailsOnDemandForOneLevel) {
    // The third argument limits the injected -3 to the call for "veltrano/rawimages", so making
    // "veltrano" still succeeds and the failed level is not made.
    host->Fail("HostLibraryMakeFolder", -3, "veltrano/rawimages");
    const IO::Location first = InLibrary("veltrano"), second = InLibrary("veltrano/rawimages");
    EXPECT_EQ(HostLibraryMakeFolder(&first), NoError);
    EXPECT_EQ(HostLibraryMakeFolder(&second), -3);
    EXPECT_TRUE(fs::is_directory(Root() / "veltrano"));
    EXPECT_FALSE(fs::exists(Root() / "veltrano" / "rawimages"));
}

TEST_F(EmbeddedLibraryTest, AddFilesCopiesAndReplacesOnlyWithOverwrite) {
    const fs::path source = scratch.Path() / "source";
    WriteWholeFile(source / "a.jpg", "new a");
    WriteWholeFile(source / "b.jpg", "new b");
    const IO::Location folder = InLibrary("images");
    ASSERT_EQ(HostLibraryMakeFolder(&folder), NoError);
    WriteWholeFile(Root() / "images" / "a.jpg", "old a");
    const GS::Array<IO::Location> files{IO::Location(source / "a.jpg"), IO::Location(source / "b.jpg")};

    // A name taken refuses the whole batch: all the files land or none.
    const bool keep = false;
    // With overwrite false, the existing a.jpg refuses the whole batch, so b.jpg, whose name was
    // free, is not copied either.
    EXPECT_EQ(HostLibraryAddFiles(&folder, &files, &keep), HostErr_AlreadyExists);
    EXPECT_EQ(ReadWholeFile(Root() / "images" / "a.jpg"), "old a");
    EXPECT_FALSE(fs::exists(Root() / "images" / "b.jpg"));
    EXPECT_EQ(zvtest::FilesBelow(Root() / "images"), std::vector<std::string>{"a.jpg"});

    // The source is rewritten between the calls, which shows that the second call reads the file
    // again at that point.
    WriteWholeFile(source / "b.jpg", "newer b");
    const bool overwrite = true;
    EXPECT_EQ(HostLibraryAddFiles(&folder, &files, &overwrite), NoError);
    EXPECT_EQ(ReadWholeFile(Root() / "images" / "a.jpg"), "new a");
    EXPECT_EQ(ReadWholeFile(Root() / "images" / "b.jpg"), "newer b");
    // The sources stay in place, so AddFiles copies the files rather than moving them.
    EXPECT_EQ(ReadWholeFile(source / "a.jpg"), "new a");

    // Each call is logged as the folder relative to the root, then the file names, then keep or
    // overwrite.
    EXPECT_EQ(host->Calls().ArgumentsOf("HostLibraryAddFiles"),
              (std::vector<std::string>{"images a.jpg b.jpg keep", "images a.jpg b.jpg overwrite"}));
}

TEST_F(EmbeddedLibraryTest, AddFilesRefusesFoldersOutsideAndMissingFiles) {
    const fs::path source = scratch.Path() / "source";
    WriteWholeFile(source / "a.jpg", "a");
    const GS::Array<IO::Location> files{IO::Location(source / "a.jpg")};
    const bool overwrite = true;
    struct Case {
        const char* name;
        IO::Location folder;
        GS::Array<IO::Location> files;
        GSErrCode expected;
    };
    const Case cases[] = {
        {"a folder outside the library", IO::Location(scratch.Path() / "elsewhere"), files,
         HostErr_OutsideLibrary},
        {"a way out of the library", InLibrary(".."), files, HostErr_OutsideLibrary},
        {"a folder not made yet", InLibrary("missing"), files, HostErr_NotFound},
        {"a file that does not exist", LibraryRoot(), {IO::Location(source / "none.jpg")}, HostErr_NotFound},
        {"a folder instead of a file", LibraryRoot(), {IO::Location(source)}, HostErr_NotFound},
    };
    // Made after the cases are built but before the loop, so the first case fails for lying
    // outside the library and not for being missing.
    fs::create_directories(scratch.Path() / "elsewhere");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostLibraryAddFiles(&c.folder, &c.files, &overwrite), c.expected);
    }
    // No refused case left a copy anywhere, and the root is still empty, so "missing" was not made
    // along the way either.
    EXPECT_FALSE(fs::exists(scratch.Path() / "elsewhere" / "a.jpg"));
    EXPECT_FALSE(fs::exists(host->Project().Folder() / "a.jpg"));
    EXPECT_TRUE(fs::is_empty(Root()));
}

TEST_F(EmbeddedLibraryTest, ANewProjectHasItsOwnEmptyLibrary) {
    const IO::Location folder = InLibrary("veltrano");
    ASSERT_EQ(HostLibraryMakeFolder(&folder), NoError);
    const fs::path firstRoot = Root();
    // A new project brings a new library root, and the Location kept from the old project now
    // resolves outside it.
    host->NewProject("Second");
    EXPECT_NE(Root(), firstRoot);
    EXPECT_TRUE(fs::is_empty(Root()));
    EXPECT_EQ(host->Project().Name(), "Second");
    // The old project's folder is no longer the library.
    EXPECT_EQ(HostLibraryMakeFolder(&folder), HostErr_OutsideLibrary);
}

// A full disk and a folder made read-only: the copy fails as a whole and the library stays as it was.
class EmbeddedLibraryFaultTest : public zvtest::WithPrivateMounts<EmbeddedLibraryTest> {};

TEST_F(EmbeddedLibraryFaultTest, ABatchThatDoesNotFitReplacesNothing) {
    // A 256 KiB disk at the root. The two old files take 40 KiB and the filler takes 100 KiB,
    // which leaves roughly 116 KiB, less than the 180 KiB the three new copies need, so copying
    // them beside their places fails.
    mounts->SmallDisk(Root(), 256 * 1024);
    const IO::Location folder = InLibrary("images");
    ASSERT_EQ(HostLibraryMakeFolder(&folder), NoError);
    WriteWholeFile(Root() / "images" / "a.jpg", std::string(20 * 1024, 'a'));
    WriteWholeFile(Root() / "images" / "b.jpg", std::string(20 * 1024, 'b'));
    const fs::path source = scratch.Path() / "source";
    WriteWholeFile(source / "a.jpg", std::string(60 * 1024, 'A'));
    WriteWholeFile(source / "b.jpg", std::string(60 * 1024, 'B'));
    WriteWholeFile(source / "c.jpg", std::string(60 * 1024, 'C'));
    zvtest::FillDisk(Root(), 100 * 1024);

    const GS::Array<IO::Location> files{IO::Location(source / "a.jpg"), IO::Location(source / "b.jpg"),
                                        IO::Location(source / "c.jpg")};
    const bool overwrite = true;
    EXPECT_EQ(HostLibraryAddFiles(&folder, &files, &overwrite), IO::IOFailure);

    // Only the filler and the untouched old files remain, so no partial copy stays behind.
    EXPECT_EQ(zvtest::FilesBelow(Root()),
              (std::vector<std::string>{"filler", "images/a.jpg", "images/b.jpg"}));
    EXPECT_EQ(ReadWholeFile(Root() / "images" / "a.jpg"), std::string(20 * 1024, 'a'));
    EXPECT_EQ(ReadWholeFile(Root() / "images" / "b.jpg"), std::string(20 * 1024, 'b'));
}

TEST_F(EmbeddedLibraryFaultTest, AFolderMadeReadOnlyTakesNoFile) {
    const IO::Location folder = InLibrary("images");
    ASSERT_EQ(HostLibraryMakeFolder(&folder), NoError);
    WriteWholeFile(Root() / "images" / "a.jpg", "old a");
    WriteWholeFile(scratch.Path() / "source" / "a.jpg", "new a");
    // With the images folder read-only, not even a copy beside the place can be made, so IOFailure
    // comes back and the old file stays.
    mounts->ReadOnly(Root() / "images");

    const GS::Array<IO::Location> files{IO::Location(scratch.Path() / "source" / "a.jpg")};
    const bool overwrite = true;
    EXPECT_EQ(HostLibraryAddFiles(&folder, &files, &overwrite), IO::IOFailure);
    EXPECT_EQ(zvtest::FilesBelow(Root()), std::vector<std::string>{"images/a.jpg"});
    EXPECT_EQ(ReadWholeFile(Root() / "images" / "a.jpg"), "old a");
}

// A rename that fails half-way (the place of b.jpg is a mount point, which no rename replaces): the files
// renamed before it are put back, a new file is taken out again, and nothing hidden stays.
TEST_F(EmbeddedLibraryFaultTest, ARenameThatFailsHalfWayPutsBackWhatItReplaced) {
    const IO::Location folder = InLibrary("images");
    ASSERT_EQ(HostLibraryMakeFolder(&folder), NoError);
    WriteWholeFile(Root() / "images" / "a.jpg", "old a");
    WriteWholeFile(Root() / "images" / "b.jpg", "old b");
    const fs::path source = scratch.Path() / "source";
    for (const std::string name : {"new.jpg", "a.jpg", "b.jpg"})
        WriteWholeFile(source / name, "new " + name);
    // A read-only mount on b.jpg itself, so the renames before it succeed and then the rename onto
    // b.jpg fails.
    mounts->ReadOnly(Root() / "images" / "b.jpg");

    const GS::Array<IO::Location> files{IO::Location(source / "new.jpg"), IO::Location(source / "a.jpg"),
                                        IO::Location(source / "b.jpg")};
    const bool overwrite = true;
    EXPECT_EQ(HostLibraryAddFiles(&folder, &files, &overwrite), IO::IOFailure);

    // new.jpg has been taken out again and a.jpg holds its old content, so the library looks
    // exactly as it did before the call.
    EXPECT_EQ(zvtest::FilesBelow(Root()), (std::vector<std::string>{"images/a.jpg", "images/b.jpg"}));
    EXPECT_EQ(ReadWholeFile(Root() / "images" / "a.jpg"), "old a");
    EXPECT_EQ(ReadWholeFile(Root() / "images" / "b.jpg"), "old b");
    // The library's record of copied files is empty, so the failed batch is not counted.
    EXPECT_TRUE(host->Project().Library().CopiedFiles().empty());
}

// Two hosts may open one library: a host at its start settles only what ended writers left unfinished, in
// the library's own folders, and leaves what a living host is writing, which it tells by the lock that host
// holds on its batch's record or its part's folder, not by a process id (a host in another process-id
// namespace has ids that mean nothing here).
TEST_F(EmbeddedLibraryTest, AtItsStartTheHostSettlesOnlyWhatNoLivingWriterHolds) {
    // The child exits at once. After waitpid, its id names a process that has ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // An ended process's id, and the same id for a writer that lives in another namespace.
    const std::string ended = std::to_string(child), living = "4300001";

    // These hidden names carry the ended id: the .adding and .kept files beside a place and the
    // .writing folders of parts. A start removes them.
    const std::vector<std::string> removed = {
        "images/.a.jpg." + ended + ".adding",
        "images/.a.jpg." + ended + ".kept",
        "folder/.P.libpart." + ended + ".writing/part.json",
        "folder/.Q.libpart.old." + ended + ".writing/part.json",
    };
    // Kept are the living writer's files, names that do not match the hidden pattern (no id, an
    // "x" before the id, or no leading dot), a hidden file inside a finished part's folder, which
    // is not one of the library's own folders, and plain files.
    const std::vector<std::string> kept = {
        "folder/.P.libpart." + living + ".writing/part.json",
        "folder/P.libpart/.c.jpg." + ended + ".adding",
        "folder/Q.libpart/part.json",
        "images/.a.jpg." + living + ".adding",
        "images/.a.jpg." + living + ".kept",
        "images/.b.jpg.adding",
        "images/.c.jpg.x" + ended + ".adding",
        "images/.files." + living + ".batch",
        "images/a.jpg",
        "images/a.jpg." + ended + ".adding",
    };
    // Each file holds its own name; the living writer's record lists nothing yet.
    const auto content = [](const std::string& file) { return file.ends_with(".batch") ? "" : file; };
    for (const auto& list : {removed, kept})
        for (const std::string& file : list)
            WriteWholeFile(Root() / file, content(file));
    // The living writer's locks, as it holds them while it works.
    hostsim::Descriptor batch, part;
    // The locks mark the writer as living; the start must leave its batch record and its part's
    // .writing folder alone even though the id is not a process here.
    ASSERT_EQ(hostsim::TryWriterLock(Root() / "images" / (".files." + living + ".batch"), batch),
              hostsim::WriterLock::Held);
    ASSERT_EQ(hostsim::TryWriterLock(Root() / "folder" / (".P.libpart." + living + ".writing"), part),
              hostsim::WriterLock::Held);

    // Building the library runs the start-time settling.
    const hostsim::EmbeddedLibrary library(Root());

    EXPECT_EQ(zvtest::FilesBelow(Root()), kept);
    // The kept files are not only present but unchanged in content.
    for (const std::string& file : kept)
        EXPECT_EQ(ReadWholeFile(Root() / file), content(file));

    // Once the writer has ended, its batch (whose record lists nothing) and its part's folder go too.
    batch = hostsim::Descriptor();
    part = hostsim::Descriptor();
    const hostsim::EmbeddedLibrary later(Root());
    for (const std::string& file : zvtest::FilesBelow(Root()))
        EXPECT_EQ(file.find(living), std::string::npos) << file;
}

// A host in another process-id namespace may have this host's process id: while it holds the record of its
// batch in a folder, this host's batch there takes other hidden names and leaves the other's files alone.
TEST_F(EmbeddedLibraryTest, ABatchBesideALivingWriterWithTheSameProcessIdLeavesItsFilesAlone) {
    // This process's own id, used as the id of the other writer.
    const std::string number = std::to_string(::getpid());
    const std::vector<std::string> others = {"images/.a.jpg." + number + ".adding",
                                             "images/.files." + number + ".batch"};
    for (const std::string& file : others)
        WriteWholeFile(Root() / file, file);
    hostsim::Descriptor batch;
    // Holding the lock on the other batch's record marks that writer as living, so its hidden file
    // under the same id must not be taken over or removed.
    ASSERT_EQ(hostsim::TryWriterLock(Root() / others[1], batch), hostsim::WriterLock::Held);
    WriteWholeFile(scratch.Path() / "source" / "a.jpg", "mine");

    const IO::Location folder = InLibrary("images");
    const GS::Array<IO::Location> files{IO::Location(scratch.Path() / "source" / "a.jpg")};
    const bool overwrite = true;
    // The batch succeeds under other hidden names and places the new content at images/a.jpg.
    EXPECT_EQ(HostLibraryAddFiles(&folder, &files, &overwrite), NoError);

    EXPECT_EQ(ReadWholeFile(Root() / "images" / "a.jpg"), "mine");
    std::vector<std::string> expected = others;
    expected.push_back("images/a.jpg");
    EXPECT_EQ(zvtest::FilesBelow(Root()), expected);
    for (const std::string& file : others)
        EXPECT_EQ(ReadWholeFile(Root() / file), file);
}

// The library's files for the batch tests: five images of one texture.
const std::vector<std::string> images = {"albedo.jpg", "normal.jpg", "rough.jpg", "height.jpg", "ao.jpg"};

// An update of a texture's five images, killed at each step of its batch, then a start: the images are all
// old (a batch cut before its record went is undone whole) or all new, never mixed, and nothing hidden stays.
TEST_F(EmbeddedLibraryTest, AnUpdateKilledBetweenItsRenamesIsFinishedOrUndoneWholeAtTheNextStart) {
    const fs::path source = scratch.Path() / "source";
    GS::Array<IO::Location> files;
    for (const std::string& name : images) {
        WriteWholeFile(source / name, "new " + name);
        files.Push(IO::Location(source / name));
    }
    // "@n" names the nth time a step is reached, one for each of the five renames. A kill at any
    // step before the record is removed leaves the images old after the next start, because the
    // batch is undone. A kill after the record is gone leaves them new.
    const struct {
        std::string step;
        const char* afterwards; // "old " or "new "
    } steps[] = {
        {"host: files copied beside their places", "old "}, {"host: batch recorded", "old "},
        {"host: file renamed into its place@1", "old "},    {"host: file renamed into its place@2", "old "},
        {"host: file renamed into its place@3", "old "},    {"host: file renamed into its place@4", "old "},
        {"host: file renamed into its place@5", "old "},    {"host: batch record removed", "new "},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        const fs::path folder = Root() / "textures";
        // Each step starts from a fresh folder of the five old images.
        fs::remove_all(folder);
        for (const std::string& name : images)
            WriteWholeFile(folder / name, "old " + name);
        // The lambda runs in a child that is killed when it reaches the named step; stopped
        // reports whether that happened, and errors explains it if not.
        const zvtest::KilledChild killed = zvtest::RunUntilKilledAt(step.step, [&] {
            const hostsim::EmbeddedLibrary library(Root());
            library.AddFiles(IO::Location(folder), files, true);
        });
        ASSERT_TRUE(killed.stopped) << killed.errors;

        // The next start settles the cut batch, leaving exactly the five images with no hidden
        // file beside them.
        const hostsim::EmbeddedLibrary next(Root());
        EXPECT_EQ(zvtest::FilesBelow(folder), (std::vector<std::string>{"albedo.jpg", "ao.jpg", "height.jpg",
                                                                        "normal.jpg", "rough.jpg"}));
        for (const std::string& name : images)
            EXPECT_EQ(ReadWholeFile(folder / name), step.afterwards + name);
    }
}

// A start that cannot put back a file the cut batch replaced (its place cannot be written now) keeps that
// file under its hidden name, and the batch's record with it, until a later start can, and says so in the
// report window: then the texture's images are all old again.
TEST_F(EmbeddedLibraryFaultTest, AFileThatCannotBePutBackYetStaysUntilALaterStartCan) {
    const fs::path source = scratch.Path() / "source";
    GS::Array<IO::Location> files;
    for (const std::string& name : images) {
        WriteWholeFile(source / name, "new " + name);
        files.Push(IO::Location(source / name));
    }
    const fs::path folder = Root() / "textures";
    for (const std::string& name : images)
        WriteWholeFile(folder / name, "old " + name);
    // Killed after the second rename, so albedo.jpg already holds its new content when the host
    // next starts.
    const zvtest::KilledChild killed = zvtest::RunUntilKilledAt("host: file renamed into its place@2", [&] {
        const hostsim::EmbeddedLibrary library(Root());
        library.AddFiles(IO::Location(folder), files, true);
    });
    ASSERT_TRUE(killed.stopped) << killed.errors;
    ASSERT_EQ(ReadWholeFile(folder / "albedo.jpg"), "new albedo.jpg");

    // albedo.jpg's place is made read-only, so the start cannot put its old content back.
    mounts->ReadOnly(folder / "albedo.jpg");
    host.reset();
    // A new host over the same folder is a new start, which runs the settling and writes its
    // report.
    host = std::make_unique<hostsim::SimulatedHost>(scratch.Path());
    // One report text, which says the batch could not be undone and names the batch record under
    // textures.
    const std::vector<std::string> told = host->Outputs().ReportTexts();
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
    EXPECT_NE(told[0].find("could not undo"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("\"textures/.files."), std::string::npos) << told[0];
    std::vector<std::string> keptAside;
    for (const std::string& file : zvtest::FilesBelow(folder))
        if (file.starts_with(".albedo.jpg.") && file.ends_with(".kept"))
            keptAside.push_back(file);
    // The old albedo content waits under one hidden .kept name until a start can write the place
    // again.
    ASSERT_EQ(keptAside.size(), 1u);
    EXPECT_EQ(ReadWholeFile(folder / keptAside[0]), "old albedo.jpg");

    // Dropping the mounts makes the place writable again, and the next start then finishes the
    // undo, leaving all five images old.
    mounts.reset();
    { const hostsim::EmbeddedLibrary later(Root()); }
    EXPECT_EQ(zvtest::FilesBelow(folder),
              (std::vector<std::string>{"albedo.jpg", "ao.jpg", "height.jpg", "normal.jpg", "rough.jpg"}));
    for (const std::string& name : images)
        EXPECT_EQ(ReadWholeFile(folder / name), "old " + name);
}
