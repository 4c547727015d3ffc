#pragma once

#include <functional>
#include <optional>
#include <string>

// Small JPEG pictures made and JPEG and GIF pictures read with libgd, for test packages, the simulated host's
// picture conversion and the stand-in texture service.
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

// The JPEG picture with the size its frame header claims changed to width by height (each below 65,536),
// the rest left as it is. Throws std::invalid_argument when the bytes hold no baseline frame header.
std::string WithFrameSize(std::string jpeg, int width, int height);

// The size of a JPEG picture as libgd decodes it; empty when the bytes are not a JPEG picture it can read.
std::optional<PictureSize> DecodeJpegSize(const std::string& bytes);
// The same for a GIF picture.
std::optional<PictureSize> DecodeGifSize(const std::string& bytes);
// The colour of one pixel of a GIF picture as 0xRRGGBB, or -1 when the bytes do not read as a GIF.
int GifPixel(const std::string& bytes, int x, int y);

} // namespace zvtest
