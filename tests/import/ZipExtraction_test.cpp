/*
 * Tests ExtractZipArchive and CountArchiveFiles on archives that WriteZip builds in a scratch
 * folder. The fixture fixes the archive and destination paths, and Extract passes RecordPath so
 * that seen lists each path the callback got. Written lists every file under the scratch root
 * except the archive, so a file written outside the destination shows up too. The tests cover the
 * callback, escaping names and symbolic links, the entry and size limits checked before anything
 * is written, and damaged archives.
 */
#include "testing/ZipTestArchives.hpp"

#include "import/ZipExtraction.hpp"

#include "hostsim/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace veltrano::services;
using zvtest::FilesBelow;
using zvtest::PatchDeclaredSize;
using zvtest::ReadWholeFile;
using zvtest::WriteWholeFile;
using zvtest::WriteZip;
using zvtest::ZipEntrySpec;

namespace {

// Called after each written file with its full path; answering 0 lets the extraction go on.
int RecordPath(const char* path, void* seen) {
    static_cast<std::vector<std::string>*>(seen)->push_back(path);
    return 0;
}

class ZipExtractionTest : public ::testing::Test {
protected:
    fs::path Archive() const { return scratch.Path() / "package.zip"; }
    fs::path Destination() const { return scratch.Path() / "unpacked"; }

    int Extract(const ExtractionLimits& limits = ExtractionLimits{}) {
        return ExtractZipArchive(Archive().c_str(), Destination().c_str(), RecordPath, &seen, limits);
    }

    // Everything below the scratch root but the archive: what the extraction wrote anywhere.
    std::vector<std::string> Written() const {
        std::vector<std::string> files = FilesBelow(scratch.Path());
        std::erase(files, "package.zip");
        return files;
    }

    hostsim::ScratchFolder scratch;
    std::vector<std::string> seen;
};

} // namespace

TEST_F(ZipExtractionTest, WritesEveryEntryUnderItsPathAndCallsBackAfterEachFile) {
    WriteZip(Archive(), {{"meta.json", "{}"},
                         {"images/", "", ZipEntrySpec::Folder},
                         {"images/brick.jpg", std::string(5000, 'b')},
                         {"deep/er/hatch.txt", "0 0 1 0"},
                         {"empty.txt", ""}});
    EXPECT_EQ(Extract(), 0);
    EXPECT_EQ(Written(), (std::vector<std::string>{"unpacked/deep/er/hatch.txt", "unpacked/empty.txt",
                                                   "unpacked/images/brick.jpg", "unpacked/meta.json"}));
    EXPECT_EQ(ReadWholeFile(Destination() / "images" / "brick.jpg"), std::string(5000, 'b'));
    const std::string root = Destination().string() + "/";
    // Only files reach the callback, in archive order, the empty file included and the folder
    // entry not; each path is the destination, a slash and the entry name.
    EXPECT_EQ(seen, (std::vector<std::string>{root + "meta.json", root + "images/brick.jpg",
                                              root + "deep/er/hatch.txt", root + "empty.txt"}));
    // The count known before unpacking is that of the files written, the folder entry not counted.
    EXPECT_EQ(CountArchiveFiles(Archive().c_str()), 4);
}

TEST_F(ZipExtractionTest, ANegativeCallbackAnswerStopsTheExtraction) {
    WriteZip(Archive(), {{"a.txt", "a"}, {"b.txt", "b"}});
    int calls = 0;
    // The first call answers -1, so the callback runs once and b.txt is never written, while
    // a.txt, already written, stays.
    const auto stop = [](const char*, void* count) { return ++*static_cast<int*>(count) == 1 ? -1 : 0; };
    EXPECT_EQ(ExtractZipArchive(Archive().c_str(), Destination().c_str(), stop, &calls),
              ZipErr_StoppedByCallback);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Written(), std::vector<std::string>{"unpacked/a.txt"});
}

TEST_F(ZipExtractionTest, EntriesLeavingTheDestinationAreWrittenNowhereAndTheOthersAre) {
    const fs::path absolute = scratch.Path() / "absolute" / "evil.txt";
    // Relative climbs, absolute paths and drive-letter forms with either slash are all refused;
    // the absolute one points into the scratch folder, so writing it would show in Written.
    const std::vector<std::string> escapes = {
        "../evil.txt",  "a/../../evil.txt",    absolute.string(), "C:/evil.txt",   "c:evil.txt",
        "..\\evil.txt", "a\\..\\..\\evil.txt", "C:\\evil.txt",    "./../evil.txt", "a//../../evil.txt",
    };
    for (const auto& name : escapes) {
        SCOPED_TRACE(name);
        fs::remove_all(Destination());
        seen.clear();
        WriteZip(Archive(), {{"before.txt", "1"}, {name, "evil"}, {"after.txt", "2"}});
        // The unsafe entry is skipped, the entries on both sides are still written, and the error
        // is answered at the end; CountArchiveFiles leaves the unsafe entry out of its count of 2.
        EXPECT_EQ(Extract(), ZipErr_UnsafeEntry);
        EXPECT_EQ(Written(), (std::vector<std::string>{"unpacked/after.txt", "unpacked/before.txt"}));
        EXPECT_EQ(seen.size(), 2u);
        EXPECT_EQ(CountArchiveFiles(Archive().c_str()), 2);
    }
}

TEST_F(ZipExtractionTest, SymbolicLinkEntriesAreNotMadeSoNothingGoesThroughThem) {
    const fs::path outside = scratch.Path() / "outside";
    fs::create_directories(outside);
    // link points at a folder outside the destination and up at its parent; if either link were
    // made, the evil.txt entries would land outside the destination.
    WriteZip(Archive(), {{"link", outside.string(), ZipEntrySpec::SymbolicLink},
                         {"up", "..", ZipEntrySpec::SymbolicLink},
                         {"link/evil.txt", "evil"},
                         {"up/evil.txt", "evil"},
                         {"good.txt", "good"}});
    EXPECT_EQ(Extract(), ZipErr_UnsafeEntry);
    EXPECT_TRUE(fs::is_empty(outside));
    // The later entries land in real folders of those names inside the destination.
    EXPECT_EQ(Written(), (std::vector<std::string>{"unpacked/good.txt", "unpacked/link/evil.txt",
                                                   "unpacked/up/evil.txt"}));
    EXPECT_FALSE(fs::is_symlink(Destination() / "link"));
    EXPECT_FALSE(fs::is_symlink(Destination() / "up"));
    // Three: the two link entries are not counted.
    EXPECT_EQ(CountArchiveFiles(Archive().c_str()), 3);
}

TEST_F(ZipExtractionTest, ALinkAlreadyInTheDestinationIsNotFollowed) {
    const fs::path outside = scratch.Path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(Destination());
    // The destination already holds a folder link and a file link into outside; entries through
    // them are refused instead of being written into the link targets.
    fs::create_directory_symlink(outside, Destination() / "images");
    fs::create_symlink(outside / "target.txt", Destination() / "file.txt");
    WriteZip(Archive(), {{"images/brick.jpg", "jpg"}, {"file.txt", "text"}, {"good.txt", "good"}});
    EXPECT_EQ(Extract(), ZipErr_UnsafeEntry);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(Written(), std::vector<std::string>{"unpacked/good.txt"});
}

TEST_F(ZipExtractionTest, TooManyEntriesWriteNothing) {
    std::vector<ZipEntrySpec> entries;
    // The loop runs MaxPackageEntries + 1 times, one entry past the limit.
    for (int i = 0; i <= MaxPackageEntries; ++i)
        entries.push_back({"f" + std::to_string(i) + ".txt", "x"});
    WriteZip(Archive(), entries, true);
    EXPECT_EQ(Extract(), ZipErr_TooManyEntries);
    // The count is checked before extracting, so not even the first entry is written or reported.
    EXPECT_TRUE(Written().empty());
    EXPECT_TRUE(seen.empty());

    entries.pop_back();
    WriteZip(Archive(), entries, true);
    EXPECT_EQ(Extract(), 0);
    EXPECT_EQ(Written().size(), static_cast<std::size_t>(MaxPackageEntries));
}

TEST_F(ZipExtractionTest, TheLimitsHoldExactlyAtTheirValues) {
    struct Case {
        const char* name;
        std::vector<ZipEntrySpec> entries;
        ExtractionLimits limits;
        int expected;
        std::size_t written;
    };
    // ExtractionLimits holds a byte cap for the whole archive, then an entry cap. {100, 2} allows
    // two entries. With {100, 10}, entries of 60 and 40 bytes sum to exactly 100 and pass, while
    // 60 and 41 make 101 and fail with nothing written.
    const Case cases[] = {
        {"entries at the limit", {{"a", "1"}, {"b", "2"}}, {100, 2}, 0, 2},
        {"one entry more", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {100, 2}, ZipErr_TooManyEntries, 0},
        {"bytes at the limit", {{"a", std::string(60, 'a')}, {"b", std::string(40, 'b')}}, {100, 10}, 0, 2},
        {"one byte more",
         {{"a", std::string(60, 'a')}, {"b", std::string(41, 'b')}},
         {100, 10},
         ZipErr_TooLarge,
         0},
        {"one entry over the limit alone", {{"a", std::string(101, 'a')}}, {100, 10}, ZipErr_TooLarge, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Destination());
        WriteZip(Archive(), c.entries);
        EXPECT_EQ(Extract(c.limits), c.expected);
        EXPECT_EQ(Written().size(), c.written);
    }
}

TEST_F(ZipExtractionTest, ADeclaredSizeOverTheCapWritesNothing) {
    WriteZip(Archive(), {{"small.txt", "small"}, {"huge.jpg", "not really huge"}}, true);
    // Only the size the archive declares is raised, to one over MaxPackageUncompressedBytes; that
    // declaration alone rejects the archive before small.txt is written.
    PatchDeclaredSize(Archive(), "huge.jpg", static_cast<std::uint32_t>(MaxPackageUncompressedBytes + 1));
    EXPECT_EQ(Extract(), ZipErr_TooLarge);
    EXPECT_TRUE(Written().empty());
    EXPECT_TRUE(seen.empty());
}

TEST_F(ZipExtractionTest, DataBeyondTheDeclaredSizeStopsTheExtractionAndLeavesNoPartialFile) {
    // Two million zeros that claim to be a thousand bytes: more real data than the archive admits to.
    WriteZip(Archive(),
             {{"first.txt", "first"}, {"bomb.jpg", std::string(2'000'000, '\0')}, {"last.txt", "last"}});
    PatchDeclaredSize(Archive(), "bomb.jpg", 1000);
    // The entry stops once its data runs past the declared 1000 bytes: first.txt stays, no part of
    // bomb.jpg remains, and last.txt is never reached.
    EXPECT_EQ(Extract(), ZipErr_CorruptEntry);
    EXPECT_EQ(Written(), std::vector<std::string>{"unpacked/first.txt"});
}

TEST_F(ZipExtractionTest, DamagedArchivesEndWithAnError) {
    // Data that does not compress away, so that the spoilt bytes lie inside the second entry's data.
    std::string noise(20000, '\0');
    // A fixed seed and a linear congruential step give the same noise on every run, and the top
    // byte of each state becomes one character.
    std::uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    WriteZip(Archive(), {{"first.txt", "first"}, {"second.txt", noise}, {"third.txt", "t"}});
    const std::string good = ReadWholeFile(Archive());
    struct Case {
        const char* name;
        std::string bytes;
        int expected;
        std::vector<std::string> written;
    };
    std::string flipped = good;
    // The second entry's data follows its local header (30 bytes, the name, the extra fields).
    const std::size_t header = flipped.find("second.txt") - 30;
    // The extra field length is the little-endian 16-bit value at offsets 28 and 29 of that
    // header.
    const std::size_t extra = static_cast<std::uint8_t>(flipped[header + 28]) |
                              static_cast<std::uint8_t>(flipped[header + 29]) << 8;
    // 10000 bytes into the 20000 bytes of noise, so the 16 flipped bytes fall well inside the
    // second entry's data.
    const std::size_t middle = header + 30 + std::string("second.txt").size() + extra + 10000;
    for (std::size_t i = middle; i < middle + 16; ++i)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x55);
    // Cut, empty or foreign bytes fail at opening and write nothing, while spoilt data fails only
    // at the second entry, after first.txt is written.
    const Case cases[] = {
        {"cut in half", good.substr(0, good.size() / 2), ZipErr_CannotOpen, {}},
        {"cut before the last byte", good.substr(0, good.size() - 1), ZipErr_CannotOpen, {}},
        {"empty", "", ZipErr_CannotOpen, {}},
        {"not an archive", std::string(4096, 'z'), ZipErr_CannotOpen, {}},
        {"spoilt data", flipped, ZipErr_CorruptEntry, {"unpacked/first.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Destination());
        WriteWholeFile(Archive(), c.bytes);
        EXPECT_EQ(Extract(), c.expected);
        EXPECT_EQ(Written(), c.written);
    }
    // A missing archive fails like a damaged one, and a null archive path is refused as a bad
    // argument.
    EXPECT_EQ(
        ExtractZipArchive((scratch.Path() / "missing.zip").c_str(), Destination().c_str(), RecordPath, &seen),
        ZipErr_CannotOpen);
    EXPECT_EQ(ExtractZipArchive(nullptr, Destination().c_str(), RecordPath, &seen), ZipErr_BadArgument);
}
