#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// Small JPEG pictures made and JPEG and GIF pictures read with libgd (and pictures of one colour in every
// scan layout made with libjpeg), for test packages, the simulated host's picture conversion and the
// stand-in texture service.
namespace zvtest {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// A JPEG picture of width by height pixels, each pixel coloured by pixel(x, y) (components 0 to 255). The
// same arguments always give the same bytes. Throws std::invalid_argument for a size below 1 and
// std::runtime_error when libgd cannot encode.
std::string MakeJpeg(int width, int height, const std::function<Rgb(int x, int y)>& pixel, int quality = 85);

// A JPEG picture whose left half (columns 0 to width / 2) has one colour and the rest another, as 0xRRGGBB.
std::string MakeTwoColourJpeg(int width, int height, int leftRgb = 0xA0B1C2, int rightRgb = 0x802010);

// How a picture's image data is laid out in scans: all components in one scan (as most pictures are), in
// a progression of scans that refine each other, or one full scan per component. A decoder holds the
// picture whole for the last two.
enum class JpegScans { Interleaved, Progressive, OneScanPerComponent };

// A JPEG picture of width by height pixels all of one colour (0xRRGGBB), written by libjpeg: grey with one
// component, or colour with its two colour components at half resolution each way; its image data laid
// out as `scans` says. A picture of one colour encodes to a few bytes per block, so even the largest sizes
// stay small. Throws std::runtime_error when libjpeg cannot encode.
std::string MakeUniformJpeg(int width, int height, bool colour, JpegScans scans, int rgb = 0xA0B1C2);
// The same with each pixel coloured by pixel(x, y) (grey takes the green component), at the given quality.
std::string MakeLaidOutJpeg(int width, int height, bool colour, JpegScans scans,
                            const std::function<Rgb(int x, int y)>& pixel, int quality);

// A grey JPEG picture written by libjpeg in exactly `scans` scans: for 1 one scan of the whole picture,
// for 2 to 127 a progression (its DC coefficients first, then bands of the others, and refinements of the
// first bands beyond 64 scans). `restartInterval`, when not 0, puts a restart marker after every that many
// blocks. The pixels are of one grey unless `pixel` gives them (the green component). Throws
// std::invalid_argument for another number of scans and std::runtime_error when libjpeg cannot encode.
std::string MakeGreyJpegOfScans(int width, int height, int scans, int restartInterval = 0,
                                const std::function<Rgb(int x, int y)>& pixel = {}, int quality = 90);

// The JPEG picture with the size its frame header claims changed to width by height (each below 65,536),
// the rest left as it is. Throws std::invalid_argument when the bytes hold no frame header.
std::string WithFrameSize(std::string jpeg, int width, int height);

// The JPEG picture grown to `total` bytes by comment segments after its start marker, which decoders
// skip. Throws std::invalid_argument when `total` leaves less than one segment's 4 bytes to add.
std::string WithCommentsToSize(std::string jpeg, std::size_t total);

// The JPEG picture with `hidden`'s segments and image data (a picture of its own) hidden in a comment after a
// stuffed zero: its start marker, FF 00 00 06, a comment segment that holds `hidden` but for its start and
// end markers, and then the picture's own segments. A decoder passes over the stuffed zero and the next two
// bytes (with a warning), skips the comment and decodes the picture; a reader that took FF 00 for a
// segment six bytes long would read `hidden`'s segments instead. Throws std::invalid_argument when
// `hidden` does not fit one comment.
std::string WithPictureHiddenBehindAStuffedZero(const std::string& jpeg, const std::string& hidden);

// The size of a JPEG picture as libgd decodes it; empty when the bytes are not a JPEG picture it can read.
std::optional<PictureSize> DecodeJpegSize(const std::string& bytes);
// The same for a GIF picture.
std::optional<PictureSize> DecodeGifSize(const std::string& bytes);
// The colour of one pixel of a GIF picture as 0xRRGGBB, or -1 when the bytes do not read as a GIF.
int GifPixel(const std::string& bytes, int x, int y);

} // namespace zvtest
