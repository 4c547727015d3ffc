/*
 * Checks that BufferedFileBody::value_type, opened on a file in write mode, gathers appended
 * pieces and writes them to the file in whole blocks of bufferSize. It also checks that flush or
 * destruction writes whatever is left. Each test gets its own file path, removed before and after
 * it runs.
 */
#include "network/BufferedFileBody.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::size_t Block = BufferedFileBody::bufferSize;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Byte i is (i * 131 + seed * 7) % 251, so neighbouring bytes differ and so do pieces with another
// seed. For example, i = 1 with seed 0 gives 131, and i = 0 with seed 1 gives 7.
std::string Bytes(std::size_t size, std::size_t seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7) % 251);
    return bytes;
}

class BufferedFileBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs and tests from sharing a file; the remove clears
        // a file an aborted run left behind.
        path = fs::temp_directory_path() / ("zv-buffered-body-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove(path);
    }
    void TearDown() override { fs::remove(path); }

    fs::path path;
};

TEST_F(BufferedFileBodyTest, PiecesOfAnySizeReachTheFileInOrderAndInWholeBlocks) {
    // The cases assume a block of at least 64 KiB, so 16 KiB pieces fill a block only over several
    // appends.
    ASSERT_GE(Block, 64u * 1024);
    struct Case {
        const char* name;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {"single bytes", std::vector<std::size_t>(1000, 1)},
        {"TLS records", std::vector<std::size_t>(40, 16 * 1024)},
        {"a piece larger than the buffer", {Block * 2 + 3}},
        {"a small piece, then one larger than the buffer", {10, Block + 5, 7}},
        {"exactly one block", {Block}},
        {"pieces across block borders", {Block - 1, 2, Block - 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        {
            // The body lives in its own scope, so the check after the scope sees the file once the
            // body is destroyed.
            BufferedFileBody::value_type body;
            boost::beast::error_code ec;
            body.open(path.c_str(), boost::beast::file_mode::write, ec);
            ASSERT_FALSE(ec) << ec.message();
            for (std::size_t i = 0; i < c.pieces.size(); ++i) {
                const std::string piece = Bytes(c.pieces[i], i);
                body.append(piece.data(), piece.size(), ec);
                ASSERT_FALSE(ec) << ec.message();
                expected += piece;
                // The file only ever grows by whole blocks, or by a piece written as it came.
                const auto written = fs::file_size(path);
                // For one piece of 2 * Block + 3 bytes, either 2 * Block bytes are on disk with 3
                // still buffered, or the whole piece was written at once; both pass.
                EXPECT_TRUE(written % Block == 0 || written == expected.size()) << written;
                // At most one block of appended data may still wait in memory.
                EXPECT_LE(expected.size() - written, Block);
            }
            body.flush(ec);
            ASSERT_FALSE(ec) << ec.message();
            EXPECT_TRUE(ReadFile(path) == expected);
        }
        // Destroying a body that was already flushed must neither drop nor repeat bytes.
        EXPECT_TRUE(ReadFile(path) == expected);
    }
}

TEST_F(BufferedFileBodyTest, WhatIsStillBufferedReachesTheFileWhenTheBodyGoes) {
    const std::string piece = Bytes(Block / 2, 3);
    {
        BufferedFileBody::value_type body;
        boost::beast::error_code ec;
        body.open(path.c_str(), boost::beast::file_mode::write, ec);
        ASSERT_FALSE(ec) << ec.message();
        body.append(piece.data(), piece.size(), ec);
        ASSERT_FALSE(ec) << ec.message();
        // Half a block does not fill a block, so nothing reaches the file until the body is
        // destroyed.
        EXPECT_EQ(fs::file_size(path), 0u);
    }
    EXPECT_TRUE(ReadFile(path) == piece);
}

} // namespace
