#pragma once

#include <gd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

// Real pictures for the tests, made and read back with libgd.
namespace testpictures {

// A JPEG of the given size: the left half in one colour, the right half in another.
inline std::string Jpeg(int width, int height, int leftRgb = 0xA0B1C2, int rightRgb = 0x802010) {
    gdImagePtr image = gdImageCreateTrueColor(width, height);
    gdImageFilledRectangle(image, 0, 0, width / 2, height - 1, leftRgb);
    gdImageFilledRectangle(image, width / 2, 0, width - 1, height - 1, rightRgb);
    int size = 0;
    void* bytes = gdImageJpegPtr(image, &size, 90);
    std::string jpeg(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    gdFree(bytes);
    gdImageDestroy(image);
    return jpeg;
}

// The width and height of a GIF as libgd reads it, or nothing when the bytes are no GIF it can read.
inline std::optional<std::pair<int, int>> GifSize(const std::string& bytes) {
    if (bytes.empty())
        return std::nullopt;
    gdImagePtr image =
        gdImageCreateFromGifPtr(static_cast<int>(bytes.size()), const_cast<char*>(bytes.data()));
    if (image == nullptr)
        return std::nullopt;
    const std::pair<int, int> size{gdImageSX(image), gdImageSY(image)};
    gdImageDestroy(image);
    return size;
}

// The colour of one pixel of a GIF as 0xRRGGBB, or -1 when it does not read.
inline int GifPixel(const std::string& bytes, int x, int y) {
    gdImagePtr image =
        gdImageCreateFromGifPtr(static_cast<int>(bytes.size()), const_cast<char*>(bytes.data()));
    if (image == nullptr)
        return -1;
    const int colour = gdImageGetPixel(image, x, y);
    const int rgb =
        (gdImageRed(image, colour) << 16) | (gdImageGreen(image, colour) << 8) | gdImageBlue(image, colour);
    gdImageDestroy(image);
    return rgb;
}

} // namespace testpictures
