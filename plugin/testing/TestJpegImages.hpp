#pragma once

#include <functional>
#include <optional>
#include <string>

// Small JPEG pictures made and read with libgd, for test packages and the stand-in texture service.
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

// The size of a JPEG picture as libgd decodes it; empty when the bytes are not a JPEG picture it can read.
std::optional<PictureSize> DecodeJpegSize(const std::string& bytes);

} // namespace zvtest
