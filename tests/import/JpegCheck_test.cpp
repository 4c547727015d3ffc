#include "import/JpegCheck.hpp"

#include "testing/TestPictures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using veltrano::services::MaxImageSide;
using veltrano::services::JpegProblem;

namespace {

const std::string picture = zvtest::MakeTwoColourJpeg(40, 24);

struct JpegCase {
    const char* what;
    std::string bytes;
    // A piece of the reason; empty for a picture that is taken.
    std::string problem;
};

} // namespace

TEST(JpegCheck, TakesJpegPicturesOfAllowedSizeOnly) {
    const JpegCase cases[] = {
        {"a picture", picture, ""},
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
        const std::optional<std::string> problem = JpegProblem(c.bytes);
        if (c.problem.empty()) {
            EXPECT_FALSE(problem.has_value()) << c.what << ": " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem.has_value()) << c.what;
            EXPECT_NE(problem->find(c.problem), std::string::npos) << c.what << ": " << *problem;
        }
    }
}

// A picture that a decoder holds whole as coefficients (progressive, or its components in scans of their
// own) is taken only while they fit MaxJpegCoefficientBytes; a picture in one scan needs none at any size.
// Headers grown from small pictures claim the sizes: the check reads no further than the first scan header.
TEST(JpegCheck, TakesPicturesADecoderHoldsWholeOnlyWithinTheBound) {
    using zvtest::JpegScans;
    const std::string progressiveColour = zvtest::MakeUniformJpeg(48, 32, true, JpegScans::Progressive);
    const std::string progressiveGrey = zvtest::MakeUniformJpeg(48, 32, false, JpegScans::Progressive);
    const std::string separateColour = zvtest::MakeUniformJpeg(48, 32, true, JpegScans::OneScanPerComponent);
    const std::string separateGrey = zvtest::MakeUniformJpeg(48, 32, false, JpegScans::OneScanPerComponent);
    const std::string interleavedColour = zvtest::MakeUniformJpeg(48, 32, true, JpegScans::Interleaved);
    const std::string firstScan = "\xFF\xDA";
    const JpegCase cases[] = {
        // Colour at half resolution: 512 x 512 blocks of brightness and two of 256 x 256, 128 bytes each.
        {"progressive colour of 4096 x 4096, 48 MiB", zvtest::WithFrameSize(progressiveColour, 4096, 4096),
         ""},
        {"progressive colour of 4096 x 4104", zvtest::WithFrameSize(progressiveColour, 4096, 4104),
         "it comes in many scans, which a decoder holds whole: its 4096 x 4104 pixels would take 49 MiB to "
         "decode, more than 48 MiB"},
        {"progressive grey of 4096 x 6144, 48 MiB", zvtest::WithFrameSize(progressiveGrey, 4096, 6144), ""},
        {"progressive grey of 16384 x 16384", zvtest::WithFrameSize(progressiveGrey, 16384, 16384),
         "its 16384 x 16384 pixels would take 512 MiB to decode"},
        {"progressive grey of 16384 x 1", zvtest::WithFrameSize(progressiveGrey, 16384, 1), ""},
        {"colour in one scan per component of 8192 x 8192", zvtest::WithFrameSize(separateColour, 8192, 8192),
         "would take 192 MiB"},
        {"colour in one scan per component of 4096 x 4096", zvtest::WithFrameSize(separateColour, 4096, 4096),
         ""},
        // One component in one scan is read a row of blocks at a time.
        {"grey in one scan of 16384 x 16384", zvtest::WithFrameSize(separateGrey, 16384, 16384), ""},
        {"colour in one scan of 16384 x 16384", zvtest::WithFrameSize(interleavedColour, 16384, 16384), ""},
        {"a frame header and no image data",
         progressiveColour.substr(0, progressiveColour.find(firstScan)) + "\xFF\xD9",
         "it is damaged (it has no image data after its frame header)"},
        {"a second frame header",
         [&] {
             std::string twice = interleavedColour;
             const std::size_t scan = twice.find(firstScan);
             const std::size_t frame = twice.find("\xFF\xC0");
             return twice.insert(scan, twice.substr(frame, scan - frame));
         }(),
         "it is damaged (it has a second frame header)"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> problem = JpegProblem(c.bytes);
        if (c.problem.empty()) {
            EXPECT_FALSE(problem.has_value()) << c.what << ": " << problem.value_or("");
        } else {
            ASSERT_TRUE(problem.has_value()) << c.what;
            EXPECT_NE(problem->find(c.problem), std::string::npos) << c.what << ": " << *problem;
        }
    }
}

// Only the head up to the first scan header and the last two bytes are read: a picture of tens of megabytes
// is checked without reading it into memory.
TEST(JpegCheck, ReadsTheHeadAndTheEndOnly) {
    const std::uint64_t size = std::uint64_t{64} << 20;
    std::uint64_t read = 0;
    const auto problem = JpegProblem(size, [&](std::uint64_t offset, unsigned char* into, std::size_t count) {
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
