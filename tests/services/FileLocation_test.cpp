#include "services/FileLocation.hpp"

#include "GSRoot/Exceptions.hpp"
#include "InputOutput/FileSystem.hpp"
#include "Shell/ShellExecute.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each test gets its own settings and temporary roots.
class FileLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("fileloc-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "settings");
        fs::create_directories(root_ / "temp");
        IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::UserSettings, root_ / "settings");
        IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::Temporary, root_ / "temp");
    }
    void TearDown() override { fs::remove_all(root_); }

    IO::Location At(const fs::path& relative) const { return IO::Location(root_ / relative); }
    void Write(const fs::path& relative, const std::string& bytes) const {
        std::ofstream(root_ / relative, std::ios::binary) << bytes;
    }

    fs::path root_;
};

} // namespace

TEST_F(FileLocationTest, EnsureAndRecreate) {
    Write("file", "content");
    fs::create_directory(root_ / "folder");

    EXPECT_FALSE(EnsureFolderExists(At("file")));
    EXPECT_TRUE(fs::is_regular_file(root_ / "file"));
    EXPECT_TRUE(EnsureFolderExists(At("folder")));
    EXPECT_TRUE(EnsureFolderExists(At("new-folder")));
    EXPECT_TRUE(fs::is_directory(root_ / "new-folder"));
    EXPECT_FALSE(EnsureFolderExists(At("missing/deeper")));

    EXPECT_FALSE(EnsureFileExists(At("folder")));
    EXPECT_TRUE(EnsureFileExists(At("file")));
    EXPECT_EQ(fs::file_size(root_ / "file"), 7u);
    EXPECT_TRUE(EnsureFileExists(At("new-file")));
    EXPECT_TRUE(fs::is_regular_file(root_ / "new-file"));

    EXPECT_FALSE(RecreateFile(At("folder")));
    EXPECT_TRUE(fs::is_directory(root_ / "folder"));
    EXPECT_TRUE(RecreateFile(At("file")));
    EXPECT_EQ(fs::file_size(root_ / "file"), 0u);

    EXPECT_TRUE(LocationExists(At("file")));
    EXPECT_TRUE(LocationExists(At("folder")));
    EXPECT_FALSE(LocationExists(At("nothing")));
}

TEST_F(FileLocationTest, EnsureFolderPathMakesAllButTheLastComponent) {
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
        delete EnsureFolderPath(9, "Blocked/settings.json");
        FAIL() << "no exception";
    } catch (const GS::GSException& e) {
        EXPECT_EQ(e.GetMessage().ToCStr(), "Failed to ensure directory Blocked");
        EXPECT_EQ(e.GetErrorCode(), -7003);
    }

    IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::UserSettings, std::nullopt);
    EXPECT_EQ(EnsureFolderPath(9, "Veltrano/x.json"), nullptr);
}

TEST_F(FileLocationTest, TemporaryNamesNeverCollide) {
    const IO::Location zip1 = MakeTempFileLocation("zip");
    EXPECT_EQ(zip1.ToPath().parent_path(), root_ / "temp");
    EXPECT_EQ(zip1.ToPath().extension(), ".zip");
    EXPECT_FALSE(fs::exists(zip1.ToPath()));
    Write(fs::path("temp") / zip1.ToPath().filename(), "x");
    const IO::Location zip2 = MakeTempFileLocation("zip");
    EXPECT_NE(zip2, zip1);

    const IO::Location folder1 = MakeTempFolder();
    const IO::Location folder2 = MakeTempFolder();
    EXPECT_TRUE(fs::is_directory(folder1.ToPath()));
    EXPECT_TRUE(fs::is_directory(folder2.ToPath()));
    EXPECT_NE(folder1, folder2);
    EXPECT_TRUE(fs::is_empty(folder2.ToPath()));

    // Without a temporary folder no name may stand on its own (it would land in the working folder).
    IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::Temporary, std::nullopt);
    EXPECT_THROW(MakeTempFileLocation("zip"), GS::GeneralException);
    EXPECT_THROW(MakeTempFolder(), GS::GeneralException);
}

TEST_F(FileLocationTest, ReadingAndWritingWholeFiles) {
    Write("empty", "");
    EXPECT_EQ(ReadFileToHandle(At("empty")), nullptr);
    EXPECT_TRUE(ReadFileToString(At("empty"), GS::CC_UTF8).IsEmpty());
    EXPECT_EQ(ReadFileToHandle(At("missing")), nullptr);

    const std::string bytes("bin\0ary \xC3\xAB", 11);
    Write("data", bytes);
    GSHandle handle = ReadFileToHandle(At("data"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::string(*handle, static_cast<std::size_t>(BMGetHandleSize(handle))), bytes);
    EXPECT_EQ(ReadFileToString(At("data"), GS::CC_UTF8).ToCStr(GS::CC_UTF8), bytes);

    EXPECT_TRUE(WriteHandleToFile(At("copy"), handle));
    std::ifstream in(root_ / "copy", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    BMKillHandle(&handle);

    fs::create_directory(root_ / "dir");
    GSHandle small = nullptr;
    ASSERT_EQ(BMPtrToHandle("x", &small, 1), NoError);
    EXPECT_FALSE(WriteHandleToFile(At("dir"), small));
    BMKillHandle(&small);
}

TEST_F(FileLocationTest, OpenWithShellHandsVerbAndTargetToTheHost) {
    std::vector<std::pair<std::string, std::string>> opened;
    platform::SetShellHandler([&opened](const std::string& verb, const std::string& target, int) {
        opened.emplace_back(verb, target);
        return 42;
    });
    const char* target = "https://www.veltrano.example/a?b=1&c=\"; rm -rf /\"";
    EXPECT_EQ(OpenWithShell("Open", target), 42);
    platform::SetShellHandler(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "Open");
    EXPECT_EQ(opened[0].second, target);
    EXPECT_LE(OpenWithShell("Open", target), 32);
}
