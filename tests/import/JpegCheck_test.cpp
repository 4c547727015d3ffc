#include "import/JpegCheck.hpp"

#include "testing/TestPictures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using veltrano::services::MaxImageSide;
using veltrano::services::JpegProblem;
using veltrano::services::MaxJpegDecodingBytes;

namespace {

const std::string picture = zvtest::MakeTwoColourJpeg(40, 24);

struct JpegCase {
    const char* what;
    std::string bytes;
    // A piece of the reason; empty for a picture that is taken.
    std::string problem;
    // Whether the picture is read whole into memory to be decoded.
    bool readIntoMemory = false;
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
// own) is taken only while they fit MaxJpegDecodingBytes, and the picture read into memory to be decoded
// only while they fit with its file; a picture in one scan needs none at any size. Headers grown from small
// pictures claim the sizes: the check reads no further than the first scan header.
TEST(JpegCheck, TakesPicturesWhoseDecodingFitsTheBoundOnly) {
    using zvtest::JpegScans;
    const std::string progressiveColour = zvtest::MakeUniformJpeg(48, 32, true, JpegScans::Progressive);
    const std::string progressiveGrey = zvtest::MakeUniformJpeg(48, 32, false, JpegScans::Progressive);
    const std::string separateColour = zvtest::MakeUniformJpeg(48, 32, true, JpegScans::OneScanPerComponent);
    const std::string separateGrey = zvtest::MakeUniformJpeg(48, 32, false, JpegScans::OneScanPerComponent);
    const std::string interleavedColour = zvtest::MakeUniformJpeg(48, 32, true, JpegScans::Interleaved);
    const std::string firstScan = "\xFF\xDA";
    const std::size_t bound = MaxJpegDecodingBytes;
    const JpegCase cases[] = {
        // Colour at half resolution: 448 x 448 blocks of brightness and two of 224 x 224, 128 bytes each.
        {"progressive colour of 3584 x 3584, 36.75 MiB", zvtest::WithFrameSize(progressiveColour, 3584, 3584),
         ""},
        {"progressive colour of 4096 x 4096", zvtest::WithFrameSize(progressiveColour, 4096, 4096),
         "it comes in many scans, which a decoder holds whole: its 4096 x 4096 pixels would take 48 MiB to "
         "decode, more than 40 MiB"},
        {"progressive grey of 4096 x 5120, 40 MiB", zvtest::WithFrameSize(progressiveGrey, 4096, 5120), ""},
        {"progressive grey of 4096 x 5128", zvtest::WithFrameSize(progressiveGrey, 4096, 5128),
         "it comes in many scans, which a decoder holds whole: its 4096 x 5128 pixels would take 41 MiB to "
         "decode, more than 40 MiB"},
        {"progressive grey of 16384 x 16384", zvtest::WithFrameSize(progressiveGrey, 16384, 16384),
         "its 16384 x 16384 pixels would take 512 MiB to decode"},
        {"progressive grey of 16384 x 1", zvtest::WithFrameSize(progressiveGrey, 16384, 1), ""},
        {"colour in one scan per component of 8192 x 8192", zvtest::WithFrameSize(separateColour, 8192, 8192),
         "would take 192 MiB"},
        {"colour in one scan per component of 3584 x 3584", zvtest::WithFrameSize(separateColour, 3584, 3584),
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
        // Read into memory, the file counts as well.
        {"progressive grey of 4096 x 5120 read into memory", zvtest::WithFrameSize(progressiveGrey, 4096, 5120),
         "it is read into memory to be decoded, which would take 41 MiB (its file of 1 MiB and 40 MiB for its "
         "4096 x 5120 pixels, which a decoder holds whole as it comes in many scans), more than 40 MiB",
         true},
        {"progressive grey of 4096 x 4096 and 8 MiB read into memory",
         zvtest::WithCommentsToSize(zvtest::WithFrameSize(progressiveGrey, 4096, 4096), bound / 5), "", true},
        {"progressive grey of 4096 x 4096 and 8 MiB and a byte read into memory",
         zvtest::WithCommentsToSize(zvtest::WithFrameSize(progressiveGrey, 4096, 4096), bound / 5 + 1),
         "which would take 41 MiB (its file of 9 MiB and 32 MiB for its 4096 x 4096 pixels", true},
        {"a file of 40 MiB in one scan read into memory", zvtest::WithCommentsToSize(interleavedColour, bound), "",
         true},
        {"a file of 40 MiB and a byte in one scan read into memory",
         zvtest::WithCommentsToSize(interleavedColour, bound + 1),
         "it is read into memory to be decoded, which would take 41 MiB (its file of 41 MiB), more than 40 MiB",
         true},
        {"a file of 40 MiB and a byte in one scan", zvtest::WithCommentsToSize(interleavedColour, bound + 1), ""},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> problem = JpegProblem(c.bytes, c.readIntoMemory);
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
