/*
 * Exercises the file helpers against real directories under a per-test root, where SetUp redirects
 * the user-settings and temporary special locations so every helper resolves inside that root. The
 * first tests cover folder and file creation, settings paths, temporary names, whole-file reads
 * and writes through GS handles, and the hand-off to the shell. WriteFileWhole is then checked for
 * replacement, refusal, disk faults made real in a private mount namespace, and kills at each
 * named step in a child process. The last tests check that the add-on's own temporary folders take
 * in temporary names while they live, and that leftovers are removed only when their maker has
 * ended.
 */
#include "services/FileLocation.hpp"

#include "GSRoot/Exceptions.hpp"
#include "InputOutput/FileSystem.hpp"
#include "Shell/ShellExecute.hpp"
#include "testing/KilledChild.hpp"
#include "testing/PrivateMounts.hpp"
#include "testing/TestFileLocks.hpp"
#include "testing/ZipTestArchives.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each test gets its own settings and temporary roots.
class FileLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name make the root distinct per run and per test, so tests
        // running at the same time never share a tree; the remove_all below clears what a crashed
        // earlier run left.
        root_ = fs::temp_directory_path() / ("fileloc-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "settings");
        fs::create_directories(root_ / "temp");
        // Both special roots point into root_, so EnsureFolderPath, MakeTempFileLocation and
        // MakeTempFolder never touch the real user folders; a test may clear one with std::nullopt
        // to check the no-root case.
        IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::UserSettings, root_ / "settings");
        IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::Temporary, root_ / "temp");
    }
    void TearDown() override { fs::remove_all(root_); }

    IO::Location At(const fs::path& relative) const { return IO::Location(root_ / relative); }
    void Write(const fs::path& relative, const std::string& bytes) const {
        // The temporary stream is closed at the end of the full expression, so the bytes are on
        // disk before the next statement reads them.
        std::ofstream(root_ / relative, std::ios::binary) << bytes;
    }

    fs::path root_;
};

} // namespace

TEST_F(FileLocationTest, EnsureAndRecreate) {
    Write("file", "content");
    fs::create_directory(root_ / "folder");

    // A plain file in the place of the folder fails and is left as it was.
    EXPECT_FALSE(EnsureFolderExists(At("file")));
    EXPECT_TRUE(fs::is_regular_file(root_ / "file"));
    EXPECT_TRUE(EnsureFolderExists(At("folder")));
    EXPECT_TRUE(EnsureFolderExists(At("new-folder")));
    EXPECT_TRUE(fs::is_directory(root_ / "new-folder"));
    // Only the last component is made: with "missing" absent the call fails rather than creating
    // both levels.
    EXPECT_FALSE(EnsureFolderExists(At("missing/deeper")));

    EXPECT_FALSE(EnsureFileExists(At("folder")));
    EXPECT_TRUE(EnsureFileExists(At("file")));
    // "content" is 7 bytes, so EnsureFileExists left the existing file's content untouched.
    EXPECT_EQ(fs::file_size(root_ / "file"), 7u);
    EXPECT_TRUE(EnsureFileExists(At("new-file")));
    EXPECT_TRUE(fs::is_regular_file(root_ / "new-file"));

    // A folder is neither truncated nor replaced, while an existing file is truncated to 0 bytes.
    EXPECT_FALSE(RecreateFile(At("folder")));
    EXPECT_TRUE(fs::is_directory(root_ / "folder"));
    EXPECT_TRUE(RecreateFile(At("file")));
    EXPECT_EQ(fs::file_size(root_ / "file"), 0u);

    EXPECT_TRUE(LocationExists(At("file")));
    EXPECT_TRUE(LocationExists(At("folder")));
    EXPECT_FALSE(LocationExists(At("nothing")));
}

TEST_F(FileLocationTest, EnsureFolderPathMakesAllButTheLastComponent) {
    // Every component but the last is created under the settings root; the last is returned as a
    // location that does not exist yet.
    std::unique_ptr<IO::Location> settings(EnsureFolderPath(9, "Veltrano/Archicad/settingsv11.json"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->ToPath(), root_ / "settings" / "Veltrano" / "Archicad" / "settingsv11.json");
    EXPECT_TRUE(fs::is_directory(root_ / "settings" / "Veltrano" / "Archicad"));
    EXPECT_FALSE(fs::exists(settings->ToPath()));

    std::unique_ptr<IO::Location> single(EnsureFolderPath(9, "only.json"));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->ToPath(), root_ / "settings" / "only.json");

    // A plain file where a folder must go.
    Write("settings/Blocked", "");
    try {
        // The returned location is deleted at once, because only the throw is of interest; the
        // message names the blocked component relative to the settings root.
        delete EnsureFolderPath(9, "Blocked/settings.json");
        FAIL() << "no exception";
    } catch (const GS::GSException& e) {
        EXPECT_EQ(e.GetMessage().ToCStr(), "Failed to ensure directory Blocked");
        EXPECT_EQ(e.GetErrorCode(), -7003);
    }

    IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::UserSettings, std::nullopt);
    // With no settings root the call returns null instead of throwing.
    EXPECT_EQ(EnsureFolderPath(9, "Veltrano/x.json"), nullptr);
}

TEST_F(FileLocationTest, TemporaryNamesNeverCollide) {
    const IO::Location zip1 = MakeTempFileLocation("zip");
    EXPECT_EQ(zip1.ToPath().parent_path(), root_ / "temp");
    EXPECT_EQ(zip1.ToPath().extension(), ".zip");
    EXPECT_FALSE(fs::exists(zip1.ToPath()));
    // Occupying the first name on disk forces the next call to choose a different one.
    Write(fs::path("temp") / zip1.ToPath().filename(), "x");
    const IO::Location zip2 = MakeTempFileLocation("zip");
    EXPECT_NE(zip2, zip1);

    const IO::Location folder1 = MakeTempFolder();
    const IO::Location folder2 = MakeTempFolder();
    EXPECT_TRUE(fs::is_directory(folder1.ToPath()));
    EXPECT_TRUE(fs::is_directory(folder2.ToPath()));
    EXPECT_NE(folder1, folder2);
    // The second folder is new, not a reuse of the first, so it starts empty.
    EXPECT_TRUE(fs::is_empty(folder2.ToPath()));

    // Without a temporary folder no name may stand on its own (it would land in the working folder).
    IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::Temporary, std::nullopt);
    // Both throw instead of falling back to a relative name that would resolve against the working
    // folder.
    EXPECT_THROW(MakeTempFileLocation("zip"), GS::GeneralException);
    EXPECT_THROW(MakeTempFolder(), GS::GeneralException);
}

TEST_F(FileLocationTest, ReadingAndWritingWholeFiles) {
    Write("empty", "");
    // An empty file gives no handle at all, and its string form is empty.
    EXPECT_EQ(ReadFileToHandle(At("empty")), nullptr);
    EXPECT_TRUE(ReadFileToString(At("empty"), GS::CC_UTF8).IsEmpty());
    EXPECT_EQ(ReadFileToHandle(At("missing")), nullptr);
    // A read that brings less than the length is no content: a folder opens, has a length (on the file
    // systems the tests run on) and reads nothing.
    fs::create_directories(root_ / "folder" / "inside");
    struct stat folder {};
    ASSERT_EQ(::stat((root_ / "folder").c_str(), &folder), 0);
    // This guards the premise of the next check: a folder whose stat size is zero would not
    // exercise the short-read case.
    ASSERT_GT(folder.st_size, 0);
    EXPECT_EQ(ReadFileToHandle(At("folder")), nullptr);

    // The explicit length keeps the embedded NUL, so a helper that stopped at the first zero byte
    // would fail the comparisons below.
    const std::string bytes("bin\0ary \xC3\xAB", 11);
    Write("data", bytes);
    GSHandle handle = ReadFileToHandle(At("data"));
    ASSERT_NE(handle, nullptr);
    // The handle's size, not a terminator, bounds the comparison, so every byte including the NUL
    // must match.
    EXPECT_EQ(std::string(*handle, static_cast<std::size_t>(BMGetHandleSize(handle))), bytes);
    EXPECT_EQ(ReadFileToString(At("data"), GS::CC_UTF8).ToCStr(GS::CC_UTF8), bytes);

    // Writing the handle back must give the same bytes as the original file.
    EXPECT_TRUE(WriteHandleToFile(At("copy"), handle));
    std::ifstream in(root_ / "copy", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    // The handle from ReadFileToHandle belongs to the test and is freed here; the one from
    // BMPtrToHandle is freed below in the same way.
    BMKillHandle(&handle);

    fs::create_directory(root_ / "dir");
    GSHandle small = nullptr;
    ASSERT_EQ(BMPtrToHandle("x", &small, 1), NoError);
    // A directory at the target makes the write fail.
    EXPECT_FALSE(WriteHandleToFile(At("dir"), small));
    BMKillHandle(&small);
}

TEST_F(FileLocationTest, OpenWithShellHandsVerbAndTargetToTheHost) {
    std::vector<std::pair<std::string, std::string>> opened;
    // The handler replaces the real shell call, records the verb and target, and its return of 42
    // must come back from OpenWithShell unchanged.
    platform::SetShellHandler([&opened](const std::string& verb, const std::string& target, int) {
        opened.emplace_back(verb, target);
        return 42;
    });
    // The quotes, ampersand and shell-like text must arrive byte for byte, without splitting or
    // escaping.
    const char* target = "https://www.veltrano.example/a?b=1&c=\"; rm -rf /\"";
    EXPECT_EQ(OpenWithShell("Open", target), 42);
    platform::SetShellHandler(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "Open");
    EXPECT_EQ(opened[0].second, target);
    // With the handler cleared the call no longer reaches the lambda, so the test only bounds the
    // result from above.
    EXPECT_LE(OpenWithShell("Open", target), 32);
}

// ---- Files written whole or not at all ----

namespace {

fs::perms Permissions(const fs::path& path) {
    return fs::status(path).permissions();
}

} // namespace

TEST_F(FileLocationTest, AWholeWriteCreatesOrReplacesAndKeepsThePermissions) {
    // std::nullopt means success; on failure the result is the problem text checked in the refusal
    // tests.
    EXPECT_EQ(WriteFileWhole(At("new.json"), "{\"a\":1}"), std::nullopt);
    EXPECT_EQ(zvtest::ReadWholeFile(root_ / "new.json"), "{\"a\":1}");

    Write("private.json", "old text, longer than the new");
    fs::permissions(root_ / "private.json", fs::perms::owner_read | fs::perms::owner_write);
    // The new text is shorter than the old, so the file must hold exactly "new" with no tail left
    // from the old bytes, and its owner-only mode must survive the replacement.
    EXPECT_EQ(WriteFileWhole(At("private.json"), "new"), std::nullopt);
    EXPECT_EQ(zvtest::ReadWholeFile(root_ / "private.json"), "new");
    EXPECT_EQ(Permissions(root_ / "private.json"), fs::perms::owner_read | fs::perms::owner_write);

    Write("shared.json", "old");
    fs::permissions(root_ / "shared.json", fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::group_write |
                                               fs::perms::others_read);
    // Empty content is a valid whole write and still keeps the wider group and others mode.
    EXPECT_EQ(WriteFileWhole(At("shared.json"), ""), std::nullopt);
    EXPECT_EQ(zvtest::ReadWholeFile(root_ / "shared.json"), "");
    EXPECT_EQ(Permissions(root_ / "shared.json"), fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read | fs::perms::group_write |
                                                      fs::perms::others_read);

    // Only the file and no temporary file of the writes stands in the folder.
    EXPECT_EQ(zvtest::FilesBelow(root_),
              (std::vector<std::string>{"new.json", "private.json", "shared.json"}));
}

TEST_F(FileLocationTest, AWholeWriteLeavesAlonePlacesItMustNotReplace) {
    // The owner's read-only mark holds also for a host that runs as root.
    Write("kept.json", "the user's own");
    // Only the owner write bit is cleared, and WriteFileWhole must refuse on that mark by itself
    // instead of relying on the permission check, which root would pass.
    fs::permissions(root_ / "kept.json",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(root_ / "folder.json");
    fs::create_symlink(root_ / "kept.json", root_ / "link.json");
    struct Case {
        const char* name;
        std::string problem;
    } cases[] = {
        {"kept.json", "it is write-protected"},
        {"folder.json", "something other than a file stands in its place"},
        {"link.json", "something other than a file stands in its place"},
        {"missing/file.json", "its temporary file cannot be made: No such file or directory"},
    };
    // The streamed name labels any failing case; each refusal returns its own problem text.
    for (const Case& c : cases)
        EXPECT_EQ(WriteFileWhole(At(c.name), "new"), c.problem) << c.name;
    // After the refusals the protected file keeps its text and its mode, the folder stays empty,
    // and the link remains a link rather than being replaced by a file.
    EXPECT_EQ(zvtest::ReadWholeFile(root_ / "kept.json"), "the user's own");
    EXPECT_EQ(Permissions(root_ / "kept.json"),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(fs::is_empty(root_ / "folder.json"));
    EXPECT_TRUE(fs::is_symlink(root_ / "link.json"));
}

// The faults a user meets, made real in a mount namespace of the test's own: a small disk that runs full,
// and a folder that has become read-only.
class FileFaultTest : public FileLocationTest {
protected:
    void SetUp() override {
        FileLocationTest::SetUp();
        // The namespace is entered before PrivateMounts is built, so the mounts it makes stay
        // private to this test process.
        ZV_ENTER_PRIVATE_MOUNTS();
        mounts = std::make_unique<zvtest::PrivateMounts>();
    }
    void TearDown() override {
        // The mounts are released before the base class removes root_, the reverse of SetUp's
        // order.
        mounts.reset();
        FileLocationTest::TearDown();
    }

    std::unique_ptr<zvtest::PrivateMounts> mounts;
};

TEST_F(FileFaultTest, AFullDiskLeavesTheOldFileOrNoFileAndSaysSo) {
    // A 64 KiB disk at root_/disk is mounted and then filled, so the 40 KiB text below cannot fit.
    mounts->SmallDisk(root_ / "disk", 64 * 1024);
    Write("disk/settings.json", "old settings");
    zvtest::FillDisk(root_ / "disk", 8 * 1024);

    const std::string large(40 * 1024, 'n');
    // Both a replacement and a first write fail with the device error, attached to the text step.
    EXPECT_EQ(WriteFileWhole(At("disk/settings.json"), large),
              "the new text cannot be written: No space left on device");
    EXPECT_EQ(WriteFileWhole(At("disk/first.json"), large),
              "the new text cannot be written: No space left on device");

    EXPECT_EQ(zvtest::ReadWholeFile(root_ / "disk" / "settings.json"), "old settings");
    EXPECT_FALSE(fs::exists(root_ / "disk" / "first.json"));
    // Only the filler and the old file remain: the partly written temporary file of each failed
    // write was removed.
    EXPECT_EQ(zvtest::FilesBelow(root_ / "disk"), (std::vector<std::string>{"filler", "settings.json"}));
}

TEST_F(FileFaultTest, AReadOnlyFolderLeavesTheFileAsItWasAndSaysSo) {
    Write("settings.json", "old settings");
    fs::create_directory(root_ / "folder");
    Write("folder/settings.json", "old settings");
    // The folder turns read-only after its file is written, so the temporary file next to the
    // target cannot be created.
    mounts->ReadOnly(root_ / "folder");

    EXPECT_EQ(WriteFileWhole(At("folder/settings.json"), "new"),
              "its temporary file cannot be made: Read-only file system");
    EXPECT_EQ(zvtest::ReadWholeFile(root_ / "folder" / "settings.json"), "old settings");
    EXPECT_EQ(zvtest::FilesBelow(root_ / "folder"), std::vector<std::string>{"settings.json"});
}

// A process killed at each step of a write leaves the old file or the new one, whole, and the next write
// removes what the killed one left.
TEST_F(FileLocationTest, AWriteKilledAtAnyStepLeavesTheOldFileOrTheNewOneWhole) {
    const std::string oldText = "{\"language\":\"nl-BE\"}";
    const std::string newText = "{\"language\":\"de-DE\",\"more\":true}";
    // Each step name is a point where the child is killed; the reference names which text must be
    // on disk afterwards: the old one up to and including the text being written, the new one once
    // the rename is done.
    const struct {
        const char* step;
        const std::string& left;
    } cases[] = {
        {"file write: temporary file made", oldText},
        {"file write: text written", oldText},
        {"file write: renamed", newText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Write("settings.json", oldText);
        const zvtest::KilledChild child =
            zvtest::RunUntilKilledAt(c.step, [&] { WriteFileWhole(At("settings.json"), newText); });
        ASSERT_TRUE(child.stopped) << child.errors;
        EXPECT_EQ(zvtest::ReadWholeFile(root_ / "settings.json"), c.left);

        // A later write in this process must succeed and remove the temporary file the killed
        // child left, leaving only settings.json for the next round.
        EXPECT_EQ(WriteFileWhole(At("settings.json"), oldText), std::nullopt);
        EXPECT_EQ(zvtest::FilesBelow(root_), (std::vector<std::string>{"settings.json"}));
    }
}

// ---- The add-on's own temporary folders ----

TEST_F(FileLocationTest, TemporaryEntriesGoIntoTheOwnFolderWhileItLives) {
    fs::path own;
    {
        // While this object lives, temporary names and folders are made inside its folder instead
        // of directly under the temporary root.
        const OwnTemporaryFolder folder;
        own = folder.Location().ToPath();
        EXPECT_EQ(own.parent_path(), root_ / "temp");
        EXPECT_TRUE(own.filename().string().starts_with("VeltranoAddOn-"));
        EXPECT_EQ(MakeTempFileLocation("zip").ToPath().parent_path(), own);
        const IO::Location unpacked = MakeTempFolder();
        EXPECT_EQ(unpacked.ToPath().parent_path(), own);
        Write(unpacked.ToPath().lexically_relative(root_) / "image.jpg", "jpeg");
        // Another process's cleaning leaves a folder in use alone.
        EXPECT_EQ(zvtest::WaitForChild(zvtest::StartChild([] { return RemoveTemporaryLeftovers(); })), 0);
        EXPECT_TRUE(fs::exists(unpacked.ToPath() / "image.jpg"));
    }
    // The destructor removes the folder and everything in it, and names go to the temporary root
    // again.
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(MakeTempFileLocation("zip").ToPath().parent_path(), root_ / "temp");
}

TEST_F(FileLocationTest, LeftoversOfEndedProcessesAreRemovedAndNothingElse) {
    // Two processes that end in the middle of their work, without cleaning up.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(zvtest::WaitForChild(zvtest::StartChild([] {
                      new OwnTemporaryFolder(); // never ends: the process is gone first
                      const IO::Location package = MakeTempFileLocation("zip");
                      std::ofstream(package.ToPath()) << "half a package";
                      return 7;
                  })),
                  7);
    // What the add-on did not make.
    fs::create_directories(root_ / "temp" / "VeltranoAddOn-other" / "inside");
    fs::create_directories(root_ / "temp" / "Untitled1");
    Write("temp/VeltranoAddOn-file01", "a file, not a folder");
    Write("temp/1.zip", "someone else's");
    const OwnTemporaryFolder inUse;
    Write(inUse.Location().ToPath().lexically_relative(root_) / "1.zip", "in use");

    // Exactly the two folders of the ended children go, together with their half-written packages;
    // the look-alike folder, the plain file with the prefix, the untitled folder and the loose zip
    // stay.
    EXPECT_EQ(RemoveTemporaryLeftovers(), 2);

    std::vector<std::string> kept = {"1.zip", inUse.Location().ToPath().filename().string() + "/1.zip",
                                     "VeltranoAddOn-file01"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(zvtest::FilesBelow(root_ / "temp"), kept);
    EXPECT_TRUE(fs::is_directory(root_ / "temp" / "VeltranoAddOn-other" / "inside"));
    EXPECT_TRUE(fs::is_directory(root_ / "temp" / "Untitled1"));
    // A second pass finds nothing left to remove.
    EXPECT_EQ(RemoveTemporaryLeftovers(), 0);
}

// Where the file system offers no locks, the add-on's temporary folders are made without them, and none is
// left when the work is done. A start removes the folders of makers that have ended, told by the record each
// folder keeps of its maker; a folder whose maker lives, here or in another process, stays, and so does one
// whose maker cannot be told (no record, or a maker in another process-id namespace, whose number means
// nothing here).
TEST_F(FileLocationTest, WithoutLocksOnlyFoldersOfEndedMakersAreRemoved) {
    for (const int error : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(error);
        // For each errno in turn, the add-on's lock calls fail with that error for the lifetime of
        // this object.
        const zvtest::AddOnLocksFail noLocks(error);
        fs::path used;
        {
            const OwnTemporaryFolder folder;
            used = folder.Location().ToPath();
            Write(folder.Location().ToPath().lexically_relative(root_) / "1.zip", "in use");
        }
        EXPECT_FALSE(fs::exists(used));
        // Even without locks, the ended folder leaves nothing behind in the temporary root.
        EXPECT_TRUE(fs::is_empty(root_ / "temp"));

        EXPECT_EQ(zvtest::WaitForChild(zvtest::StartChild([] {
                      new OwnTemporaryFolder(); // never ends: the process is gone first
                      std::ofstream(MakeTempFileLocation("zip").ToPath()) << "half a package";
                      return 7;
                  })),
                  7);
        // Another process at work, which tells the name of its folder.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // The child keeps its folder alive by pausing, after sending the folder's name through the
        // pipe so the parent can expect it among the kept entries.
        const pid_t living = zvtest::StartChild([&ready] {
            const OwnTemporaryFolder folder;
            const std::string name = folder.Location().ToPath().filename().string();
            if (::write(ready[1], name.data(), name.size()) != static_cast<ssize_t>(name.size()))
                return 1;
            ::pause();
            return 0;
        });
        ::close(ready[1]);
        // The prefix length plus six suffix characters, 14 + 6 = 20 bytes, is the full name the
        // child sends.
        std::string livingFolder(std::string("VeltranoAddOn-").size() + 6, '\0');
        ASSERT_EQ(::read(ready[0], livingFolder.data(), livingFolder.size()),
                  static_cast<ssize_t>(livingFolder.size()));
        ::close(ready[0]);
        const OwnTemporaryFolder inUse;

        // Records of makers this process cannot see, and of one of an earlier boot, made from this
        // process's own: "<boot> <process-id namespace> <process id> <start time>".
        std::istringstream own(zvtest::ReadWholeFile(inUse.Location().ToPath() / ".maker"));
        std::string boot, space, pid, start;
        ASSERT_TRUE(own >> boot >> space >> pid >> start);
        // Builds a folder with the add-on prefix, with a .maker record only when one is given.
        const auto made = [this](const std::string& name, const std::optional<std::string>& record) {
            fs::create_directories(root_ / "temp" / name);
            if (record.has_value())
                Write(fs::path("temp") / name / ".maker", *record);
        };
        made("VeltranoAddOn-norec1", std::nullopt);
        // The namespace field differs from this process's, so the process id cannot be checked
        // here and the folder stays.
        made("VeltranoAddOn-othns1", boot + " 1:2 999999999 " + start + "\n");
        // Without a start time the record cannot be told and is kept.
        made("VeltranoAddOn-broken", boot + " " + space + " 999999999\n");
        // The boot field differs from the one read from this process's own record, so the maker
        // belongs to an earlier boot and its folder is removed.
        made("VeltranoAddOn-reboot",
             "00000000-0000-0000-0000-000000000000 " + space + " " + pid + " " + start + "\n");
        // This process's number under another start time: the number was given again.
        made("VeltranoAddOn-reused", boot + " " + space + " " + pid + " 1\n");

        // Three go: the ended child's folder, the earlier-boot one and the reused-number one; the
        // unreadable, recordless and foreign-namespace folders stay, as do the two live ones.
        EXPECT_EQ(RemoveTemporaryLeftovers(), 3);
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(root_ / "temp"))
            kept.push_back(entry.path().filename().string());
        std::sort(kept.begin(), kept.end());
        std::vector<std::string> expected = {"VeltranoAddOn-broken", "VeltranoAddOn-norec1",
                                             "VeltranoAddOn-othns1", livingFolder,
                                             inUse.Location().ToPath().filename().string()};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);

        // Once the other process has ended, its folder goes too.
        ::kill(living, SIGKILL);
        // A child ended by a signal is reported as -1.
        EXPECT_EQ(zvtest::WaitForChild(living), -1);
        EXPECT_EQ(RemoveTemporaryLeftovers(), 1);
        EXPECT_EQ(RemoveTemporaryLeftovers(), 0);
        // The kept look-alikes are removed by hand so that the next errno pass starts with an
        // empty temporary root.
        for (const char* name : {"VeltranoAddOn-broken", "VeltranoAddOn-norec1", "VeltranoAddOn-othns1"})
            fs::remove_all(root_ / "temp" / name);
    }
}
