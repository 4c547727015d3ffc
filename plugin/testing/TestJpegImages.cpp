/*
 * Makes JPEG pictures from a colour function and reads back their size, both with libgd;
 * ImageHandle destroys each libgd image when it leaves scope, so the throws leak nothing.
 */
#include "testing/TestJpegImages.hpp"

#include <gd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace zvtest {
namespace {

struct ImageDeleter {
    void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};
using ImageHandle = std::unique_ptr<gdImage, ImageDeleter>;

// Clamps a component into 0 to 255: 300 becomes 255 and -5 becomes 0.
int Component(int value) {
    return std::clamp(value, 0, 255);
}

} // namespace

std::string MakeJpeg(int width, int height, const std::function<Rgb(int x, int y)>& pixel, int quality) {
    if (width < 1 || height < 1)
        throw std::invalid_argument("a picture needs at least one pixel");
    ImageHandle image(gdImageCreateTrueColor(width, height));
    if (!image)
        throw std::runtime_error("libgd cannot make a picture of that size");
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb colour = pixel(x, y);
            gdImageSetPixel(
                image.get(), x, y,
                gdTrueColor(Component(colour.red), Component(colour.green), Component(colour.blue)));
        }
    }
    int size = 0;
    void* bytes = gdImageJpegPtr(image.get(), &size, quality);
    // libgd owns the encoded buffer; it goes back through gdFree on the failure path, and after
    // being copied on the success path.
    if (bytes == nullptr || size <= 0) {
        gdFree(bytes);
        throw std::runtime_error("libgd cannot encode the picture as JPEG");
    }
    std::string jpeg(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    gdFree(bytes);
    return jpeg;
}

std::optional<PictureSize> DecodeJpegSize(const std::string& bytes) {
    // libgd takes the length as int, so empty input and input over INT_MAX are refused before the
    // cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    ImageHandle image(
        gdImageCreateFromJpegPtr(static_cast<int>(bytes.size()), const_cast<char*>(bytes.data())));
    if (!image)
        return std::nullopt;
    return PictureSize{gdImageSX(image.get()), gdImageSY(image.get())};
}

} // namespace zvtest
