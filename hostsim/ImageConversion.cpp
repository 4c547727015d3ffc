#include "hostsim/ImageConversion.hpp"

#include "HostInterface/HostErrors.hpp"

#include <gd.h>

#include <cstring>
#include <memory>
#include <string>

namespace hostsim {

namespace {

struct ImageDeleter {
    void operator()(gdImage* image) const { gdImageDestroy(image); }
};
using Image = std::unique_ptr<gdImage, ImageDeleter>;

struct GdMemoryDeleter {
    void operator()(void* bytes) const { gdFree(bytes); }
};

Image Decode(const std::string& mimeType, GSConstHandle source) {
    const auto size = BMGetHandleSize(source);
    if (size <= 0 || size > INT32_MAX)
        return nullptr;
    void* bytes = const_cast<char*>(*source);
    const int length = static_cast<int>(size);
    if (mimeType == "image/jpeg")
        return Image(gdImageCreateFromJpegPtr(length, bytes));
    if (mimeType == "image/png")
        return Image(gdImageCreateFromPngPtr(length, bytes));
    if (mimeType == "image/gif")
        return Image(gdImageCreateFromGifPtr(length, bytes));
    return nullptr;
}

} // namespace

GSErrCode ConvertImage(HostImageConversion& conversion) {
    if (conversion.sourceMimeType == nullptr || conversion.destinationMimeType == nullptr ||
        conversion.sourceData == nullptr || *conversion.sourceData == nullptr)
        return HostErr_BadParameter;
    if (std::strcmp(conversion.destinationMimeType, "image/gif") != 0)
        return HostErr_BadParameter;
    const Image image = Decode(conversion.sourceMimeType, conversion.sourceData);
    if (!image)
        return HostErr_BadParameter;
    // A true-colour picture is reduced to the 256 colours a GIF holds by the encoder itself.
    int size = 0;
    const std::unique_ptr<void, GdMemoryDeleter> gif(gdImageGifPtr(image.get(), &size));
    if (!gif || size <= 0)
        return HostErr_BadParameter;
    GSHandle output = nullptr;
    if (const GSErrCode err = BMPtrToHandle(gif.get(), &output, size); err != NoError)
        return err;
    conversion.outputData = output;
    return NoError;
}

} // namespace hostsim
