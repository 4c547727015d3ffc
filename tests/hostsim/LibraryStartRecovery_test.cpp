#include "FifoWatch.hpp"
#include "FolderEntries.hpp"
#include "HostTestFixture.hpp"

#include "HostInterface/HostErrors.hpp"
#include "HostInterface/HostOperations.hpp"
#include "InputOutput/FileSystem.hpp"
#include "testing/KilledChild.hpp"
#include "testing/ZipTestArchives.hpp"

#include "hostsim/EmbeddedLibrary.hpp"
#include "hostsim/LibraryFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;

namespace {

using zvtest::FolderEntries;
using zvtest::ReadWholeFile;
using zvtest::WriteWholeFile;

// The identity of a file as the host's batch records keep it: " device inode size content-time-in-ns".
std::string IdentityText(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    return " " + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
           std::to_string(info.st_size) + " " +
           std::to_string(static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
}

// A line of a batch record: "n" or "r", the name's byte length, the name and the identities.
std::string Line(char kind, const std::string& name, const std::string& identities) {
    return std::string(1, kind) + " " + std::to_string(name.size()) + " " + name + identities + "\n";
}

const std::string Header = "files 2\n";

// Sets an environment variable for the scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~ScopedVariable() { ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

} // namespace

class LibraryStartTest : public HostTest {
protected:
    const fs::path& Root() { return host->Project().Library().Root(); }
    // An ordinary start of the host on the same folders: the same project, and so the same library.
    void Restart() {
        host.reset();
        host = std::make_unique<hostsim::SimulatedHost>(scratch.Path());
    }
    // The report window's lines that name the text.
    std::vector<std::string> ReportsNaming(const std::string& text) {
        std::vector<std::string> lines;
        for (const std::string& line : host->Outputs().ReportTexts())
            if (line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    const fs::path outside = scratch.Path() / "outside";
    const fs::path victim = outside / "victim.txt";
};

// Hand-made records of a batch, as another user, a broken copy or a second host may leave them in a shared
// library: a start neither reaches outside the library nor waits on a FIFO nor reads a record larger than
// any batch writes; it leaves each record (and what it names) as it is and tells it in the report window.
TEST_F(LibraryStartTest, ARecordTheHostCannotTrustIsLeftAsItIsAndTold) {
    const std::string recordName = ".files.4242.batch";
    const std::string inLibrary = "veltrano/rawimages/";
    const fs::path folder = Root() / "veltrano" / "rawimages";
    const fs::path record = folder / recordName;
    const fs::path user = folder / "user.jpg";
    const auto climb = [&] { return fs::path(victim).lexically_relative(folder).string(); };
    struct Case {
        const char* name;
        // Makes the case; gives the FIFOs a start could wait on.
        std::function<std::vector<fs::path>()> arrange;
        // What the report window names (empty: nothing), and the entry that must still stand.
        std::string told;
        fs::path stands;
    };
    const Case cases[] = {
        {"an absolute name, in an older host's form",
         [&] {
             WriteWholeFile(record, Line('n', victim.string(), "") + "end\n");
             return std::vector<fs::path>{};
         },
         inLibrary + recordName, record},
        {"an absolute name, with the identity of the file it names",
         [&] {
             WriteWholeFile(record, Header + Line('n', victim.string(), IdentityText(victim)) + "end\n");
             return std::vector<fs::path>{};
         },
         inLibrary + recordName, record},
        {"a name that climbs out with ../",
         [&] {
             WriteWholeFile(record, Header + Line('n', climb(), IdentityText(victim)) + "end\n");
             return std::vector<fs::path>{};
         },
         inLibrary + recordName, record},
        {"a name of the form ./../..",
         [&] {
             WriteWholeFile(record, Header + Line('n', "./" + climb(), IdentityText(victim)) + "end\n");
             return std::vector<fs::path>{};
         },
         inLibrary + recordName, record},
        {"a file kept aside for a name through a link to a folder outside",
         [&] {
             fs::create_directory_symlink(outside, folder / "out");
             WriteWholeFile(folder / ".out" / "new.txt.4242.kept", "kept");
             const std::string kept = IdentityText(folder / ".out" / "new.txt.4242.kept");
             WriteWholeFile(record, Header + Line('r', "out/new.txt", kept + kept) + "end\n");
             return std::vector<fs::path>{};
         },
         inLibrary + recordName, record},
        {"a record in a folder that is a link to a folder outside",
         [&] {
             fs::remove_all(folder);
             fs::create_directory_symlink(outside, folder);
             WriteWholeFile(outside / recordName,
                            Header + Line('n', "victim.txt", IdentityText(victim)) + "end\n");
             return std::vector<fs::path>{};
         },
         "", outside / recordName},
        {"a FIFO at the record's name",
         [&] {
             EXPECT_EQ(::mkfifo(record.c_str(), 0644), 0);
             return std::vector<fs::path>{record};
         },
         inLibrary + recordName, record},
        {"a FIFO at a part's staging name",
         [&] {
             const fs::path staging = folder / ".x.libpart.4242.writing";
             EXPECT_EQ(::mkfifo(staging.c_str(), 0644), 0);
             return std::vector<fs::path>{staging};
         },
         inLibrary + ".x.libpart.4242.writing", folder / ".x.libpart.4242.writing"},
        {"a sparse record of 1 GiB",
         [&] {
             WriteWholeFile(record, Header);
             fs::resize_file(record, std::uintmax_t{1} << 30);
             return std::vector<fs::path>{};
         },
         inLibrary + recordName, record},
        {"an older host's form naming a user's own file",
         [&] {
             WriteWholeFile(record, Line('n', "user.jpg", "") + "end\n");
             return std::vector<fs::path>{};
         },
         inLibrary + recordName, record},
        {"a file kept aside that is a link out of the library",
         [&] {
             fs::create_symlink(victim, folder / ".user.jpg.4242.kept");
             WriteWholeFile(
                 record, Header + Line('r', "user.jpg", IdentityText(user) + IdentityText(victim)) + "end\n");
             return std::vector<fs::path>{};
         },
         inLibrary + recordName, record},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Root() / "veltrano");
        fs::remove_all(outside);
        WriteWholeFile(victim, "the victim");
        WriteWholeFile(user, "the user's own");
        const std::vector<fs::path> fifos = c.arrange();

        FifoWatch watch(fifos);
        Restart();
        EXPECT_FALSE(watch.Stop()) << "the start waited on a FIFO";

        std::vector<std::string> outsideEntries = {"victim.txt"};
        if (c.stands.parent_path() == outside)
            outsideEntries.insert(outsideEntries.begin(), c.stands.filename().string());
        EXPECT_EQ(FolderEntries(outside), outsideEntries);
        EXPECT_EQ(ReadWholeFile(victim), "the victim");
        EXPECT_NE(fs::symlink_status(c.stands).type(), fs::file_type::not_found);
        if (fs::symlink_status(folder).type() == fs::file_type::directory) {
            EXPECT_EQ(fs::symlink_status(user).type(), fs::file_type::regular);
            EXPECT_EQ(ReadWholeFile(user), "the user's own");
        }
        if (c.told.empty())
            EXPECT_TRUE(host->Outputs().ReportTexts().empty());
        else
            EXPECT_EQ(ReportsNaming("\"" + c.told + "\"").size(), 1u)
                << ::testing::PrintToString(host->Outputs().ReportTexts());
    }
}

// The library's files for the batch tests: five images of one texture.
const std::vector<std::string> images = {"albedo.jpg", "ao.jpg", "height.jpg", "normal.jpg", "rough.jpg"};

// Two hosts on one library: host A is killed at one of its update's renames; host B, started before, then
// updates the same texture and succeeds. The next start leaves B's images, all five new, and A's batch has
// nothing of its own left to undo.
TEST_F(LibraryStartTest, AStartNeverUndoesALaterWritersWork) {
    const fs::path folder = Root() / "textures";
    const fs::path source = scratch.Path() / "source";
    for (const int rename : {1, 3, 5}) {
        SCOPED_TRACE(rename);
        fs::remove_all(folder);
        GS::Array<IO::Location> fromA, fromB;
        for (const std::string& name : images) {
            WriteWholeFile(folder / name, "old " + name);
            WriteWholeFile(source / "A" / name, "A's " + name);
            WriteWholeFile(source / "B" / name, "B's " + name);
            fromA.Push(IO::Location(source / "A" / name));
            fromB.Push(IO::Location(source / "B" / name));
        }
        const hostsim::EmbeddedLibrary hostB(Root());
        const zvtest::KilledChild killed =
            zvtest::RunUntilKilledAt("host: file renamed into its place@" + std::to_string(rename), [&] {
                const hostsim::EmbeddedLibrary hostA(Root());
                hostA.AddFiles(IO::Location(folder), fromA, true);
            });
        ASSERT_TRUE(killed.stopped) << killed.errors;
        ASSERT_EQ(hostB.AddFiles(IO::Location(folder), fromB, true), NoError);

        const hostsim::EmbeddedLibrary next(Root());
        EXPECT_EQ(FolderEntries(folder), images);
        for (const std::string& name : images)
            EXPECT_EQ(ReadWholeFile(folder / name), "B's " + name);
        EXPECT_TRUE(next.StartNotes().empty()) << ::testing::PrintToString(next.StartNotes());
    }
}

// A start killed at any step of its undo of a cut batch, then another start: the images are all old.
TEST_F(LibraryStartTest, AnUndoKilledAtAnyStepIsFinishedByTheNextStart) {
    const fs::path folder = Root() / "textures";
    const fs::path source = scratch.Path() / "source";
    GS::Array<IO::Location> files;
    for (const std::string& name : images) {
        WriteWholeFile(source / name, "new " + name);
        files.Push(IO::Location(source / name));
    }
    files.Push(IO::Location(source / "added.jpg"));
    WriteWholeFile(source / "added.jpg", "new added.jpg");
    std::vector<std::string> undoSteps;
    for (int step = 1; step <= 5; ++step)
        undoSteps.push_back("host: kept file swapped back@" + std::to_string(step));
    for (int step = 1; step <= 6; ++step)
        undoSteps.push_back("host: batch file undone@" + std::to_string(step));
    for (const std::string& undoStep : undoSteps) {
        SCOPED_TRACE(undoStep);
        fs::remove_all(folder);
        for (const std::string& name : images)
            WriteWholeFile(folder / name, "old " + name);
        const zvtest::KilledChild cut = zvtest::RunUntilKilledAt("host: file renamed into its place@6", [&] {
            const hostsim::EmbeddedLibrary library(Root());
            library.AddFiles(IO::Location(folder), files, true);
        });
        ASSERT_TRUE(cut.stopped) << cut.errors;
        const zvtest::KilledChild undoing =
            zvtest::RunUntilKilledAt(undoStep, [&] { const hostsim::EmbeddedLibrary library(Root()); });
        ASSERT_TRUE(undoing.stopped) << undoing.errors;

        const hostsim::EmbeddedLibrary next(Root());
        EXPECT_EQ(FolderEntries(folder), images);
        for (const std::string& name : images)
            EXPECT_EQ(ReadWholeFile(folder / name), "old " + name);
        EXPECT_TRUE(next.StartNotes().empty()) << ::testing::PrintToString(next.StartNotes());
    }
}

// Where the library's file system offers no locks, a batch is not written (a start could not tell it from
// an ended writer's): the call fails and leaves nothing behind, the files there as they were. A start there
// leaves a record it finds as it is and tells it.
TEST_F(LibraryStartTest, WithoutLocksABatchFailsAndLeavesNothingBehind) {
    const fs::path folder = Root() / "images";
    const fs::path source = scratch.Path() / "source";
    WriteWholeFile(folder / "a.jpg", "old a");
    WriteWholeFile(source / "a.jpg", "new a");
    WriteWholeFile(source / "b.jpg", "new b");
    const GS::Array<IO::Location> files{IO::Location(source / "a.jpg"), IO::Location(source / "b.jpg")};
    const IO::Location location(folder);
    const bool overwrite = true;
    for (const char* error : {"ENOLCK", "EOPNOTSUPP"}) {
        SCOPED_TRACE(error);
        const ScopedVariable noLocks(hostsim::RefuseLibraryLocksVariable, error);
        EXPECT_EQ(HostLibraryAddFiles(&location, &files, &overwrite), IO::IOFailure);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"a.jpg"});
        EXPECT_EQ(ReadWholeFile(folder / "a.jpg"), "old a");
    }

    const ScopedVariable noLocks(hostsim::RefuseLibraryLocksVariable, "ENOLCK");
    WriteWholeFile(folder / ".a.jpg.4242.kept", "old a");
    WriteWholeFile(folder / ".files.4242.batch", Header + "end\n");
    Restart();
    EXPECT_EQ(FolderEntries(folder),
              (std::vector<std::string>{".a.jpg.4242.kept", ".files.4242.batch", "a.jpg"}));
    EXPECT_EQ(ReportsNaming("\"images/.files.4242.batch\"").size(), 1u)
        << ::testing::PrintToString(host->Outputs().ReportTexts());
}
