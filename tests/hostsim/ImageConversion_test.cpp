/*
 * Drives the simulated host's image conversion through its public call, HostImageConvert, using
 * JPEGs made by test helpers, and checks the GIFs that come back: their size, a few pixel colours
 * within a tolerance, that the same input always gives the same output, and the call log. The
 * fixture's Convert helper wraps every call. It copies the bytes into a handle, fills a conversion
 * record, calls the host, copies any output and frees both handles, so each test only states its
 * input and what it expects. The remaining tests cover refusals: unreadable or mislabelled input,
 * unsupported types, headers that claim more pixels or more coefficient memory than the decoder
 * allows, too many scans, and a failure injected on demand.
 */
#include "HostTestFixture.hpp"
#include "testing/TestPictures.hpp"

#include "hostsim/ImageConversion.hpp"

#include "HostInterface/HostOperations.hpp"

#include <cstdlib>
#include <string>

namespace {

// JPEG is lossy and a GIF holds 256 colours: a colour comes back within a small distance.
bool Near(int rgb, int expected) {
    // Checks the red, green and blue bytes in turn at shifts 16, 8 and 0. For example, 0xA5B1C2
    // against 0xA0B1C2 differs by 5 in red and passes; a difference of 13 in any byte fails.
    for (int shift : {16, 8, 0})
        if (std::abs(((rgb >> shift) & 0xFF) - ((expected >> shift) & 0xFF)) > 12)
            return false;
    return true;
}

class ImageConversionTest : public HostTest {
protected:
    // Converts the bytes from the source MIME type through the host's operation; the GIF on success.
    GSErrCode Convert(const std::string& bytes, const char* sourceMime, const char* destinationMime,
                      std::string* output = nullptr, bool keepOriginalSize = false) {
        GSHandle source = nullptr;
        EXPECT_EQ(BMPtrToHandle(bytes.data(), &source, static_cast<Int64>(bytes.size())), NoError);
        // Value-initialised, so every field not set below starts zero or null, outputData among
        // them. The failure check after the call relies on that.
        HostImageConversion conversion{};
        conversion.sourceMimeType = sourceMime;
        conversion.sourceData = source;
        conversion.destinationMimeType = destinationMime;
        conversion.keepOriginalSize = keepOriginalSize;
        conversion.outputResolution = -1;
        const GSErrCode err = HostImageConvert(&conversion);
        // The output is copied before its handle is killed below. A null handle or a null output
        // pointer leaves the caller's string as it was, which is why the refusal tests can expect
        // it empty.
        if (conversion.outputData != nullptr && output != nullptr)
            output->assign(*conversion.outputData,
                           static_cast<std::size_t>(BMGetHandleSize(conversion.outputData)));
        // A failed conversion must hand back no output handle, so a caller never has an output to
        // free on the error path.
        if (err != NoError) {
            EXPECT_EQ(conversion.outputData, nullptr);
        }
        // Both handles are killed on every path, success or failure, once the copy above has been
        // taken.
        BMKillHandle(&conversion.outputData);
        BMKillHandle(&source);
        return err;
    }
};

} // namespace

TEST_F(ImageConversionTest, AJpegBecomesAGifOfTheSameSizeAndColours) {
    std::string gif;
    // The pixel checks below expect 0xA0B1C2 near the left edge and 0x802010 near the right edge
    // of this picture.
    ASSERT_EQ(Convert(zvtest::MakeTwoColourJpeg(64, 20), "image/jpeg", "image/gif", &gif), NoError);
    // Every GIF starts with these four bytes, whether it is GIF87a or GIF89a.
    EXPECT_EQ(gif.substr(0, 4), "GIF8");
    EXPECT_EQ(zvtest::DecodeGifSize(gif), (zvtest::PictureSize{64, 20}));
    // On failure the streamed hex value shows the colour actually found.
    EXPECT_TRUE(Near(zvtest::GifPixel(gif, 5, 10), 0xA0B1C2)) << std::hex << zvtest::GifPixel(gif, 5, 10);
    EXPECT_TRUE(Near(zvtest::GifPixel(gif, 60, 10), 0x802010)) << std::hex << zvtest::GifPixel(gif, 60, 10);
    // The log holds one entry per conversion, with the source and destination types joined by a
    // space.
    EXPECT_EQ(host->Calls().ArgumentsOf("HostImageConvert"),
              std::vector<std::string>{"image/jpeg image/gif"});
}

TEST_F(ImageConversionTest, APreviewHasThePreviewSizeOnItsLongestSideInTheSourcesProportions) {
    // The expected sizes below assume a 256-pixel preview; this assertion stops them going stale
    // if that constant changes.
    ASSERT_EQ(hostsim::hostPreviewSize, 256);
    struct Case {
        int width;
        int height;
        zvtest::PictureSize preview;
    };
    // The longer side becomes 256 and the other side keeps the proportion. For example, 1000 by
    // 500 gives 500 × 256 / 1000 = 128, and 300 by 1200 gives 300 × 256 / 1200 = 64 across.
    const Case cases[] = {
        {2048, 1024, {256, 128}}, // decoded at an eighth, exactly the preview size
        {1000, 500, {256, 128}},  // decoded at a half, then shrunk
        {300, 1200, {64, 256}},   // upright
        {257, 100, {256, 100}},   // 99.6 rounds to 100
        {3000, 6, {256, 1}},      // never thinner than one pixel
        {256, 256, {256, 256}},   // the preview size itself stays
        {200, 90, {200, 90}},     // smaller pictures are not enlarged
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's size, because every case runs through the same
        // expectations.
        SCOPED_TRACE(std::to_string(c.width) + " by " + std::to_string(c.height));
        std::string gif;
        ASSERT_EQ(Convert(zvtest::MakeTwoColourJpeg(c.width, c.height), "image/jpeg", "image/gif", &gif),
                  NoError);
        EXPECT_EQ(zvtest::DecodeGifSize(gif), c.preview);
    }
}

TEST_F(ImageConversionTest, APreviewKeepsTheColoursOfThePicture) {
    std::string gif;
    // At 1600 by 800 the picture is scaled down to 256 by 128.
    ASSERT_EQ(Convert(zvtest::MakeTwoColourJpeg(1600, 800), "image/jpeg", "image/gif", &gif), NoError);
    ASSERT_EQ(zvtest::DecodeGifSize(gif), (zvtest::PictureSize{256, 128}));
    // x 20 and x 236 lie well inside the left and right colour areas, away from the middle where
    // scaling blends the two colours.
    EXPECT_TRUE(Near(zvtest::GifPixel(gif, 20, 64), 0xA0B1C2)) << std::hex << zvtest::GifPixel(gif, 20, 64);
    EXPECT_TRUE(Near(zvtest::GifPixel(gif, 236, 64), 0x802010)) << std::hex << zvtest::GifPixel(gif, 236, 64);
}

TEST_F(ImageConversionTest, KeepingTheOriginalSizeConvertsThePictureWhole) {
    std::string gif;
    // The final true sets keepOriginalSize, so no preview scaling applies and 1000 by 300 stays
    // 1000 by 300.
    ASSERT_EQ(Convert(zvtest::MakeTwoColourJpeg(1000, 300), "image/jpeg", "image/gif", &gif, true), NoError);
    EXPECT_EQ(zvtest::DecodeGifSize(gif), (zvtest::PictureSize{1000, 300}));
    EXPECT_TRUE(Near(zvtest::GifPixel(gif, 100, 150), 0xA0B1C2))
        << std::hex << zvtest::GifPixel(gif, 100, 150);
    EXPECT_TRUE(Near(zvtest::GifPixel(gif, 900, 150), 0x802010))
        << std::hex << zvtest::GifPixel(gif, 900, 150);
}

TEST_F(ImageConversionTest, TheSameJpegAlwaysGivesTheSameGif) {
    // One size is below the preview size and one is scaled down, so determinism is checked on both
    // paths.
    for (const auto& [width, height] : {std::pair{33, 17}, std::pair{900, 700}}) {
        const std::string jpeg = zvtest::MakeTwoColourJpeg(width, height);
        std::string first;
        std::string second;
        ASSERT_EQ(Convert(jpeg, "image/jpeg", "image/gif", &first), NoError);
        ASSERT_EQ(Convert(jpeg, "image/jpeg", "image/gif", &second), NoError);
        EXPECT_EQ(first, second);
    }
}

TEST_F(ImageConversionTest, WhatCannotBeConvertedIsRefused) {
    const std::string jpeg = zvtest::MakeTwoColourJpeg(16, 16);
    struct Case {
        const char* name;
        std::string bytes;
        const char* source;
        const char* destination;
    };
    const Case cases[] = {
        {"text that is no picture", "not a picture at all", "image/jpeg", "image/gif"},
        {"the first half of a JPEG header", jpeg.substr(0, 20), "image/jpeg", "image/gif"},
        {"a JPEG named as a PNG", jpeg, "image/png", "image/gif"},
        {"a source type the host does not read", jpeg, "image/webp", "image/gif"},
        {"a destination other than GIF", jpeg, "image/jpeg", "image/png"},
        {"no source type", jpeg, nullptr, "image/gif"},
        {"no destination type", jpeg, "image/jpeg", nullptr},
    };
    for (const auto& c : cases) {
        // Each refusal must hold in both the preview mode and the original-size mode.
        for (const bool keepOriginalSize : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keepOriginalSize ? ", original size" : ", preview"));
            std::string output;
            EXPECT_EQ(Convert(c.bytes, c.source, c.destination, &output, keepOriginalSize),
                      HostErr_BadParameter);
            // The output stays empty because a refused conversion hands back no output handle.
            EXPECT_TRUE(output.empty());
        }
    }
    // A record with every field zero, and a null record, are refused as well.
    HostImageConversion empty{};
    EXPECT_EQ(HostImageConvert(&empty), HostErr_BadParameter);
    EXPECT_EQ(HostImageConvert(nullptr), HostErr_BadParameter);
}

// A header that claims a giant picture is refused before anything is allocated for its pixels; what the
// budget holds is decoded, for a preview scaled down by the decoder itself.
TEST_F(ImageConversionTest, APictureBeyondThePixelBudgetIsRefusedAsItsHeaderClaims) {
    const std::string jpeg = zvtest::MakeTwoColourJpeg(16, 16);
    // Writes a 32-bit value most significant byte first; here it gives the hand-built PNG header
    // its width and height of 100,000.
    const auto bigEndian = [](unsigned value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    const std::string giantPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + bigEndian(100000) +
                                 bigEndian(100000) + std::string("\x08\x02\0\0\0\0\0\0\0", 9);
    struct Case {
        const char* name;
        std::string bytes;
        const char* source;
        bool keepOriginalSize;
        GSErrCode result;
    };
    // The 16,384-pixel JPEG is refused when kept at its size but accepted for a preview, because
    // the preview is decoded already scaled down and stays within the budget.
    const Case cases[] = {
        {"a JPEG of 65,000 pixels a side", zvtest::WithFrameSize(jpeg, 65000, 65000), "image/jpeg", false,
         HostErr_BadParameter},
        {"the same kept at its size", zvtest::WithFrameSize(jpeg, 65000, 65000), "image/jpeg", true,
         HostErr_BadParameter},
        {"a JPEG of 16,384 pixels a side kept at its size", zvtest::WithFrameSize(jpeg, 16384, 16384),
         "image/jpeg", true, HostErr_BadParameter},
        {"a PNG of 100,000 pixels a side", giantPng, "image/png", false, HostErr_BadParameter},
        {"a JPEG of 16,384 pixels a side for a preview", zvtest::WithFrameSize(jpeg, 16384, 16384),
         "image/jpeg", false, NoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(Convert(c.bytes, c.source, "image/gif", &output, c.keepOriginalSize), c.result);
        // Output must exist exactly when the case succeeds.
        EXPECT_EQ(output.empty(), c.result != NoError);
    }
}

// A progressive picture, or one whose components come in scans of their own, is held whole as coefficients
// however small the preview: the decoder takes it only when that fits its memory, whatever the output's
// size. Headers grown from small pictures claim the large sizes; the decoder allocates by the header.
TEST_F(ImageConversionTest, APictureTheDecoderHoldsWholeIsConvertedOnlyWithinTheDecodersMemory) {
    using zvtest::JpegScans;
    // These are small real pictures; WithFrameSize grows only their headers, so the decoder sizes
    // its memory by the claimed frame.
    const std::string progressiveGrey = zvtest::MakeUniformJpeg(64, 64, false, JpegScans::Progressive);
    const std::string separateColour = zvtest::MakeUniformJpeg(64, 64, true, JpegScans::OneScanPerComponent);
    struct Case {
        const char* name;
        std::string bytes;
        GSErrCode result;
    };
    const Case cases[] = {
        // 48 MiB of coefficients and the decoder's own rows.
        {"a progressive colour picture of 4,096 pixels a side",
         zvtest::MakeUniformJpeg(4096, 4096, true, JpegScans::Progressive, 0x336699), NoError},
        // 32 MiB of coefficients at 2 bytes a sample.
        {"a progressive grey picture of 4,096 pixels a side",
         zvtest::WithFrameSize(progressiveGrey, 4096, 4096), NoError},
        // 128 MiB, though the preview is decoded at 1,024 pixels a side.
        {"a progressive grey picture of 8,192 pixels a side",
         zvtest::WithFrameSize(progressiveGrey, 8192, 8192), HostErr_BadParameter},
        {"a progressive grey picture of 16,384 pixels a side",
         zvtest::WithFrameSize(progressiveGrey, 16384, 16384), HostErr_BadParameter},
        {"a colour picture in one scan per component of 8,192 pixels a side",
         zvtest::WithFrameSize(separateColour, 8192, 8192), HostErr_BadParameter},
        // One scan: a row of blocks at a time, whatever the size.
        {"a grey picture in one scan of 16,384 pixels a side",
         zvtest::WithFrameSize(zvtest::MakeUniformJpeg(64, 64, false, JpegScans::Interleaved), 16384, 16384),
         NoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(Convert(c.bytes, "image/jpeg", "image/gif", &output), c.result);
        // Every accepted case is square, so its preview is 256 pixels on both sides.
        if (c.result == NoError)
            EXPECT_EQ(zvtest::DecodeGifSize(output),
                      (zvtest::PictureSize{hostsim::hostPreviewSize, hostsim::hostPreviewSize}));
        else
            EXPECT_TRUE(output.empty());
    }
    // Only the first case is made at its real size with a known colour, so only its preview is
    // checked for colour as well.
    std::string preview;
    ASSERT_EQ(Convert(cases[0].bytes, "image/jpeg", "image/gif", &preview), NoError);
    EXPECT_TRUE(Near(zvtest::GifPixel(preview, 100, 100), 0x336699))
        << std::hex << zvtest::GifPixel(preview, 100, 100);
}

// The decoder walks every block of a scan's components for each scan: it reads no more scans of a picture
// than the bound and refuses a picture of more.
TEST_F(ImageConversionTest, AJpegOfMoreScansThanTheBoundIsNotConverted) {
    // Exactly at the bound the picture is converted; one scan more and it is refused.
    for (const int scans : {hostsim::hostMaxJpegScans, hostsim::hostMaxJpegScans + 1}) {
        SCOPED_TRACE(scans);
        const std::string picture = zvtest::MakeGreyJpegOfScans(512, 384, scans);
        std::string output;
        if (scans <= hostsim::hostMaxJpegScans) {
            ASSERT_EQ(Convert(picture, "image/jpeg", "image/gif", &output), NoError);
            // 512 by 384 scaled to a longest side of 256 gives 384 × 256 / 512 = 192.
            EXPECT_EQ(zvtest::DecodeGifSize(output), (zvtest::PictureSize{256, 192}));
            // The decoder reports that it read every scan, so the bound really was reached and not
            // cut short.
            EXPECT_EQ(hostsim::DecodeJpeg(picture).scans, scans);
        } else {
            EXPECT_EQ(Convert(picture, "image/jpeg", "image/gif", &output), HostErr_BadParameter);
            EXPECT_TRUE(output.empty());
        }
    }
}

TEST_F(ImageConversionTest, TheConversionFailsOnDemand) {
    // The injected failure applies to the call whose arguments are "image/jpeg image/gif". Only
    // the first such call fails; the identical second call below succeeds.
    host->Fail("HostImageConvert", -31, "image/jpeg image/gif", 1);
    std::string output;
    EXPECT_EQ(Convert(zvtest::MakeTwoColourJpeg(8, 8), "image/jpeg", "image/gif", &output), -31);
    EXPECT_TRUE(output.empty());
    EXPECT_EQ(Convert(zvtest::MakeTwoColourJpeg(8, 8), "image/jpeg", "image/gif", &output), NoError);
    EXPECT_TRUE(zvtest::DecodeGifSize(output).has_value());
}
