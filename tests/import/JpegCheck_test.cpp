#include "import/JpegCheck.hpp"

#include "testing/TestPictures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using veltrano::services::MaxImageSide;
using veltrano::services::WholeJpegProblem;

namespace {

const std::string picture = zvtest::MakeTwoColourJpeg(40, 24);

struct JpegCase {
    const char* what;
    std::string bytes;
    // A piece of the reason; empty for a picture that is taken.
    std::string problem;
};

} // namespace

TEST(JpegCheck, TakesWholePicturesOfAllowedSizeOnly) {
    const JpegCase cases[] = {
        {"a whole picture", picture, ""},
        {"a picture of the largest size", zvtest::WithFrameSize(picture, MaxImageSide, MaxImageSide), ""},
        {"fill bytes before a marker", "\xFF\xD8\xFF" + picture.substr(2), ""},
        {"cut short", picture.substr(0, picture.size() / 2), "cut short or damaged (it does not end"},
        {"cut before its frame header", picture.substr(0, 20) + "\xFF\xD9", "damaged"},
        {"garbage", std::string(2000, 'g'), "no JPEG picture"},
        {"empty", "", "no JPEG picture"},
        {"a PNG picture", "\x89PNG\r\n\x1A\n" + std::string(64, '\0'), "no JPEG picture"},
        {"start and end markers alone", "\xFF\xD8\xFF\xD9", "no frame header"},
        {"image data before any frame header", std::string("\xFF\xD8\xFF\xDA\x00\x02\xFF\xD9", 8),
         "no frame header"},
        {"a segment length below its own", std::string("\xFF\xD8\xFF\xE0\x00\x01\xFF\xD9", 8), "damaged"},
        {"a giant frame header", zvtest::WithFrameSize(picture, 65000, 65000),
         "its frame header claims 65000 x 65000 pixels, more than 16384 x 16384"},
        {"one side too long", zvtest::WithFrameSize(picture, 40, MaxImageSide + 1), "claims 40 x 16385"},
        {"a frame header of no size", zvtest::WithFrameSize(picture, 0, 24), "gives no size"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> problem = WholeJpegProblem(c.bytes);
        if (c.problem.empty()) {
            EXPECT_FALSE(problem.has_value()) << c.what << ": " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem.has_value()) << c.what;
            EXPECT_NE(problem->find(c.problem), std::string::npos) << c.what << ": " << *problem;
        }
    }
}

// Only the head up to the frame header and the last two bytes are read: a picture of tens of megabytes is
// checked without reading it into memory.
TEST(JpegCheck, ReadsTheHeadAndTheEndOnly) {
    const std::uint64_t size = std::uint64_t{64} << 20;
    std::uint64_t read = 0;
    const auto problem = WholeJpegProblem(size, [&](std::uint64_t offset, unsigned char* into, std::size_t count) {
        read += count;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t at = offset + i;
            into[i] = at >= size - 2 ? static_cast<unsigned char>(at == size - 2 ? 0xFF : 0xD9)
                      : at < picture.size() ? static_cast<unsigned char>(picture[at])
                                            : 0;
        }
        return true;
    });
    EXPECT_FALSE(problem.has_value()) << problem.value_or("");
    EXPECT_LT(read, picture.size());
}
