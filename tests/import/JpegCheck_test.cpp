#include "import/JpegCheck.hpp"

#include "testing/TestPictures.hpp"

#include "hostsim/ImageConversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

using veltrano::services::JpegProblem;
using veltrano::services::MaxImageSide;
using veltrano::services::MaxJpegDecodingBytes;
using veltrano::services::MaxJpegScans;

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

// The check walks the whole file, its image data too, for its markers, but reads it once, forward, in pieces:
// a picture of tens of megabytes is never held whole.
TEST(JpegCheck, ReadsTheFileOnceInPieces) {
    // A picture of one scan whose image data is followed by 64 MiB more of it.
    const std::string small = zvtest::MakeGreyJpegOfScans(16, 16, 1);
    const std::size_t scan = small.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const std::size_t data =
        scan + 2 +
        (static_cast<unsigned char>(small[scan + 2]) << 8 | static_cast<unsigned char>(small[scan + 3]));
    const std::string head = small.substr(0, small.size() - 2);
    const std::uint64_t size = head.size() + (std::uint64_t{64} << 20) + 2;
    std::uint64_t read = 0;
    std::size_t largest = 0;
    veltrano::services::JpegFrame frame;
    const auto problem = JpegProblem(
        size,
        [&](std::uint64_t offset, unsigned char* into, std::size_t count) {
            read += count;
            largest = std::max(largest, count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t at = offset + i;
                into[i] = at >= size - 2     ? static_cast<unsigned char>(at == size - 2 ? 0xFF : 0xD9)
                          : at < head.size() ? static_cast<unsigned char>(head[at])
                                             : static_cast<unsigned char>(at % 200);
            }
            return true;
        },
        false, &frame);
    EXPECT_FALSE(problem.has_value()) << problem.value_or("");
    EXPECT_EQ(frame.scans, 1u);
    EXPECT_LT(data, head.size());
    // Each byte once, but for the pieces read again where the walk steps back a few bytes.
    EXPECT_LT(read, size + (std::uint64_t{1} << 20));
    EXPECT_LE(largest, std::size_t{1} << 20);
}

namespace {

// What the simulated host's decoder (libjpeg) makes of a picture.
enum class Decoder { Clean, Warns, Fails };

const char* Name(Decoder d) {
    return d == Decoder::Clean ? "decodes without a warning" : d == Decoder::Warns ? "warns" : "fails";
}

Decoder Outcome(const hostsim::JpegDecoding& decoding) {
    return !decoding.decoded ? Decoder::Fails : decoding.warnings > 0 ? Decoder::Warns : Decoder::Clean;
}

std::string Inserted(std::string bytes, std::size_t at, const std::string& text) {
    return bytes.insert(at, text);
}

// Where the nth marker of that code is, counted from 0 (the bytes FF and the code).
std::size_t MarkerAt(const std::string& bytes, const char* code, int nth = 0) {
    std::size_t at = bytes.find(code);
    while (at != std::string::npos && nth-- > 0)
        at = bytes.find(code, at + 2);
    if (at == std::string::npos)
        throw std::invalid_argument("no such marker");
    return at;
}

// The whole segment of the first marker of that code.
std::string Segment(const std::string& bytes, const char* code) {
    const std::size_t at = MarkerAt(bytes, code);
    return bytes.substr(at, 2 + (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                                 static_cast<unsigned char>(bytes[at + 3])));
}

// The picture with its last scan sent once more.
std::string WithLastScanAgain(const std::string& jpeg) {
    const std::size_t last = jpeg.rfind("\xFF\xDA");
    return jpeg.substr(0, jpeg.size() - 2) + jpeg.substr(last);
}

struct AgreementCase {
    const char* what;
    std::string bytes;
    // A piece of the check's reason; empty for a picture that it takes.
    std::string problem;
    Decoder decoder;
};

} // namespace

// Pictures built byte by byte, each read by the check and decoded by the simulated host's libjpeg: every
// picture the check takes decodes without a warning, as the frame and the scans the check read; whatever a
// decoder reads only with a warning, or refuses, or could read otherwise (a marker that libjpeg passes over
// where no marker may stand, a second picture after the end marker), the check refuses.
TEST(JpegCheck, TakesOnlyWhatTheDecoderReadsAsItDoesWithoutAWarning) {
    const std::string colour = zvtest::MakeTwoColourJpeg(40, 24);
    const std::string small = zvtest::MakeTwoColourJpeg(8, 8);
    const std::string progressive = zvtest::MakeUniformJpeg(48, 32, true, zvtest::JpegScans::Progressive);
    // A restart marker after every block: D0 to D7 over and over.
    const std::string restarts = zvtest::MakeGreyJpegOfScans(64, 64, 1, 1);
    const std::string atTheBound = zvtest::MakeGreyJpegOfScans(32, 24, MaxJpegScans);
    const std::size_t firstScan = MarkerAt(colour, "\xFF\xDA");
    const std::size_t tables = MarkerAt(colour, "\xFF\xDB");
    const std::size_t secondScan = MarkerAt(progressive, "\xFF\xDA", 1);
    const std::size_t restartInterval = MarkerAt(restarts, "\xFF\xDD");
    const std::size_t firstRestart = MarkerAt(restarts, "\xFF\xD0", 0);
    const std::string at = "at byte " + std::to_string(tables + 1) + ")";
    const AgreementCase cases[] = {
        {"a picture", colour, "", Decoder::Clean},
        {"fill bytes before its markers",
         Inserted(Inserted(colour, colour.size() - 2, "\xFF\xFF"), tables, "\xFF\xFF\xFF"), "",
         Decoder::Clean},
        {"a progressive picture with fill bytes between its scans", Inserted(progressive, secondScan, "\xFF"),
         "", Decoder::Clean},
        {"restart markers in their order", restarts, "", Decoder::Clean},
        {"as many scans as the bound", atTheBound, "", Decoder::Clean},
        // The decoder passes over FF 00 and the next two bytes and reads the comment that hides the small
        // frame; a check that took FF 00 for a segment of 6 bytes read the small frame instead.
        {"a stuffed zero and a comment that hides a small frame",
         zvtest::WithPictureHiddenBehindAStuffedZero(colour, small),
         "it is damaged (bytes that begin no marker stand between its segments, at byte 3)", Decoder::Warns},
        {"stray bytes between segments", Inserted(colour, tables, "zv"),
         "bytes that begin no marker stand between its segments, " + at, Decoder::Warns},
        {"a stuffed zero between segments", Inserted(colour, tables, std::string("\xFF\x00", 2)),
         "bytes that begin no marker stand between its segments, " + at, Decoder::Warns},
        {"a restart marker among the tables", Inserted(colour, tables, "\xFF\xD3"),
         "a marker stands where none may: FF D3 " + at, Decoder::Clean},
        {"a TEM marker among the tables", Inserted(colour, tables, "\xFF\x01"),
         "a marker stands where none may: FF 01 " + at, Decoder::Clean},
        {"a second start marker", Inserted(colour, tables, "\xFF\xD8"),
         "a marker stands where none may: FF D8 " + at, Decoder::Fails},
        {"a number of lines among the tables",
         Inserted(colour, tables, std::string("\xFF\xDC\x00\x04\x00\x18", 6)),
         "a marker stands where none may: FF DC " + at, Decoder::Clean},
        {"a reserved marker with a length", Inserted(colour, tables, std::string("\xFF\xF0\x00\x02", 4)),
         "a marker stands where none may: FF F0 " + at, Decoder::Fails},
        {"a lossless frame header", std::string(colour).replace(MarkerAt(colour, "\xFF\xC0") + 1, 1, "\xC3"),
         "its frame header (FF C3) is of a kind that decoders do not decode", Decoder::Fails},
        {"a second frame header between the scans",
         Inserted(progressive, secondScan, Segment(progressive, "\xFF\xC2")),
         "it is damaged (it has a second frame header)", Decoder::Fails},
        {"a comment that runs past the end",
         Inserted(progressive, progressive.size() - 2, "\xFF\xFE\x10\x00"), "a segment runs past its end",
         Decoder::Warns},
        {"a second scan after one of the whole picture",
         colour.substr(0, colour.size() - 2) + colour.substr(MarkerAt(colour, "\xFF\xDA")),
         "a second scan follows the one that holds the whole picture", Decoder::Fails},
        {"restart markers without a restart interval", std::string(restarts).erase(restartInterval, 6),
         "a marker stands where none may: FF D0 at byte " + std::to_string(firstRestart - 6 + 1),
         Decoder::Warns},
        {"restart markers out of their order", std::string(restarts).replace(firstRestart + 1, 1, "\xD1"),
         "its restart markers are out of order: FF D1 at byte " + std::to_string(firstRestart + 1),
         Decoder::Warns},
        {"a scan that refines what the scans before it did not leave",
         WithLastScanAgain(zvtest::MakeGreyJpegOfScans(32, 24, 70)),
         "its scan 71 does not refine the coefficients from where the scans before it left off",
         Decoder::Warns},
        {"a sequential scan without its spectral selection",
         std::string(colour).replace(firstScan + 11, 3, std::string(3, '\0')),
         "its scan 1 is not one of a sequential picture", Decoder::Warns},
        {"a frame header that names a component twice",
         std::string(colour).replace(MarkerAt(colour, "\xFF\xC0") + 13, 1, 1,
                                     colour[MarkerAt(colour, "\xFF\xC0") + 10]),
         "its frame header names a component twice", Decoder::Fails},
        {"a scan of a component the frame does not have",
         std::string(colour).replace(firstScan + 5, 1, "\x09"),
         "its scan 1 names a component its frame does not have", Decoder::Fails},
        {"one scan more than the bound", zvtest::MakeGreyJpegOfScans(32, 24, MaxJpegScans + 1),
         "it comes in more than 100 scans", Decoder::Fails},
        {"a second picture after the end marker", colour + colour,
         "it goes on after its end marker at byte " + std::to_string(colour.size() - 1), Decoder::Clean},
    };
    EXPECT_EQ(MaxJpegScans, static_cast<unsigned>(hostsim::hostMaxJpegScans));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        veltrano::services::JpegFrame frame;
        const std::optional<std::string> problem = JpegProblem(c.bytes, false, &frame);
        const hostsim::JpegDecoding decoding = hostsim::DecodeJpeg(c.bytes);
        EXPECT_EQ(Outcome(decoding), c.decoder)
            << "the decoder " << Name(Outcome(decoding)) << " with " << decoding.warnings << " warnings";
        if (c.problem.empty()) {
            EXPECT_FALSE(problem.has_value()) << *problem;
            EXPECT_EQ(Outcome(decoding), Decoder::Clean);
            EXPECT_EQ(frame.width, decoding.width);
            EXPECT_EQ(frame.height, decoding.height);
            EXPECT_EQ(frame.progressive, decoding.progressive);
            EXPECT_EQ(frame.scans, static_cast<unsigned>(decoding.scans));
        } else {
            EXPECT_NE(problem.value_or("(taken)").find(c.problem), std::string::npos) << problem.value_or(
                "taken as " + std::to_string(frame.width) + " x " + std::to_string(frame.height));
        }
    }
}
