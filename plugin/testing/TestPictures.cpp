#include "testing/TestPictures.hpp"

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
    if (bytes == nullptr || size <= 0) {
        gdFree(bytes);
        throw std::runtime_error("libgd cannot encode the picture as JPEG");
    }
    std::string jpeg(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    gdFree(bytes);
    return jpeg;
}

std::string MakeTwoColourJpeg(int width, int height, int leftRgb, int rightRgb) {
    auto rgb = [](int value) { return Rgb{(value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF}; };
    return MakeJpeg(
        width, height, [&](int x, int) { return rgb(x <= width / 2 ? leftRgb : rightRgb); }, 90);
}

namespace {
ImageHandle Decode(const std::string& bytes, gdImagePtr (*decoder)(int, void*)) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    return ImageHandle(decoder(static_cast<int>(bytes.size()), const_cast<char*>(bytes.data())));
}

std::optional<PictureSize> SizeOf(const ImageHandle& image) {
    if (!image)
        return std::nullopt;
    return PictureSize{gdImageSX(image.get()), gdImageSY(image.get())};
}
} // namespace

std::optional<PictureSize> DecodeJpegSize(const std::string& bytes) {
    return SizeOf(Decode(bytes, gdImageCreateFromJpegPtr));
}

std::optional<PictureSize> DecodeGifSize(const std::string& bytes) {
    return SizeOf(Decode(bytes, gdImageCreateFromGifPtr));
}

int GifPixel(const std::string& bytes, int x, int y) {
    const ImageHandle image = Decode(bytes, gdImageCreateFromGifPtr);
    if (!image)
        return -1;
    const int colour = gdImageGetPixel(image.get(), x, y);
    return (gdImageRed(image.get(), colour) << 16) | (gdImageGreen(image.get(), colour) << 8) |
           gdImageBlue(image.get(), colour);
}

std::string WithFrameSize(std::string jpeg, int width, int height) {
    // The baseline frame header: FF C0, its length (2 bytes), the precision (1), the height and the width.
    const std::size_t at = jpeg.find("\xFF\xC0");
    if (at == std::string::npos || at + 9 > jpeg.size())
        throw std::invalid_argument("no baseline frame header");
    jpeg[at + 5] = static_cast<char>((height >> 8) & 0xFF);
    jpeg[at + 6] = static_cast<char>(height & 0xFF);
    jpeg[at + 7] = static_cast<char>((width >> 8) & 0xFF);
    jpeg[at + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

} // namespace zvtest
