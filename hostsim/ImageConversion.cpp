#include "hostsim/ImageConversion.hpp"

#include "HostInterface/HostErrors.hpp"

#include <gd.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// jpeglib.h needs FILE declared before it.
#include <jpeglib.h>

namespace hostsim {

namespace {

struct ImageDeleter {
    void operator()(gdImage* image) const { gdImageDestroy(image); }
};
using Image = std::unique_ptr<gdImage, ImageDeleter>;

struct GdMemoryDeleter {
    void operator()(void* bytes) const { gdFree(bytes); }
};

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back into the
// decoding function. Its warnings (a picture cut short, for one) are not printed; such a picture decodes
// with the missing part filled, as libgd's own reader does.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void LeaveJpegDecoding(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void IgnoreJpegMessage(j_common_ptr) {}

// Called before each step of reading the scans (and before each row of output): the decoder stops at the
// first scan beyond the bound, before it reads any of its image data.
void StopBeyondTheScanBound(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > hostMaxJpegScans)
        LeaveJpegDecoding(info);
}

void Record(const jpeg_decompress_struct& info, const jpeg_error_mgr& errors, bool decoded,
            JpegDecoding* decoding) {
    if (decoding == nullptr)
        return;
    decoding->decoded = decoded;
    decoding->warnings = static_cast<int>(errors.num_warnings);
    decoding->width = info.image_width;
    decoding->height = info.image_height;
    decoding->progressive = info.progressive_mode != 0;
    decoding->scans = info.input_scan_number;
}

// The largest of libjpeg's scale denominators (1, 2, 4, 8) that still leaves the longest side at least
// `longest` pixels, so that the preview is made by shrinking, never by enlarging.
unsigned ScaleDenominator(unsigned width, unsigned height, unsigned longest) {
    const unsigned side = std::max(width, height);
    unsigned denominator = 1;
    while (denominator < 8 && (side + 2 * denominator - 1) / (2 * denominator) >= longest)
        denominator *= 2;
    return denominator;
}

// Decodes a JPEG picture scaled down by libjpeg's DCT scaling (see ScaleDenominator); null when it does not
// decode; `decoding`, when given, gets what it read. Nothing with a destructor lives in this frame across the
// jump back from an error.
gdImage* DecodeJpegScaled(const unsigned char* bytes, unsigned long length, unsigned longest,
                          JpegDecoding* decoding = nullptr) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = LeaveJpegDecoding;
    errors.manager.output_message = IgnoreJpegMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = StopBeyondTheScanBound;
    gdImage* volatile image = nullptr;
    JSAMPLE* volatile row = nullptr;
    if (setjmp(errors.jump) != 0) {
        Record(info, errors.manager, false, decoding);
        jpeg_destroy_decompress(&info);
        if (image != nullptr)
            gdImageDestroy(image);
        std::free(row);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    // Without a backing store, a decoder that would need more for its whole-picture buffers than this
    // stops with an error before it allocates them.
    info.mem->max_memory_to_use = hostMaxDecoderMemory;
    info.progress = &progress;
    jpeg_mem_src(&info, bytes, length);
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = ScaleDenominator(info.image_width, info.image_height, longest);
    info.out_color_space = JCS_RGB;
    // The size the header claims decides before a byte is allocated for the pixels.
    jpeg_calc_output_dimensions(&info);
    if (static_cast<unsigned long long>(info.output_width) * info.output_height > hostMaxDecodedPixels)
        LeaveJpegDecoding(reinterpret_cast<j_common_ptr>(&info));
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || info.output_width > INT32_MAX || info.output_height > INT32_MAX)
        LeaveJpegDecoding(reinterpret_cast<j_common_ptr>(&info));
    image = gdImageCreateTrueColor(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    row = static_cast<JSAMPLE*>(std::malloc(std::size_t{info.output_width} * 3));
    if (image == nullptr || row == nullptr)
        LeaveJpegDecoding(reinterpret_cast<j_common_ptr>(&info));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        const unsigned y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            LeaveJpegDecoding(reinterpret_cast<j_common_ptr>(&info));
        int* pixels = image->tpixels[y];
        for (unsigned x = 0; x < info.output_width; ++x)
            pixels[x] = gdTrueColor(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    jpeg_finish_decompress(&info);
    Record(info, errors.manager, true, decoding);
    jpeg_destroy_decompress(&info);
    std::free(row);
    return image;
}

unsigned BigEndian32(const unsigned char* bytes) {
    return static_cast<unsigned>(bytes[0]) << 24 | static_cast<unsigned>(bytes[1]) << 16 |
           static_cast<unsigned>(bytes[2]) << 8 | bytes[3];
}

// Whether the size that a PNG or GIF picture's header claims is within the decoding budget: libgd allocates
// what the header says before it reads the pixels. A header too short to tell is left to the decoder.
bool WithinPixelBudget(const std::string& mimeType, const unsigned char* bytes, std::size_t length) {
    unsigned long long width = 0;
    unsigned long long height = 0;
    if (mimeType == "image/png" && length >= 24) {
        // The signature (8 bytes), the first chunk's length and type ("IHDR"), then width and height.
        width = BigEndian32(bytes + 16);
        height = BigEndian32(bytes + 20);
    } else if (mimeType == "image/gif" && length >= 10) {
        // "GIF89a", then the logical screen's width and height, little-endian.
        width = bytes[6] | static_cast<unsigned>(bytes[7]) << 8;
        height = bytes[8] | static_cast<unsigned>(bytes[9]) << 8;
    }
    return width * height <= hostMaxDecodedPixels;
}

Image Decode(const std::string& mimeType, GSConstHandle source, bool keepOriginalSize) {
    const auto size = BMGetHandleSize(source);
    if (size <= 0 || size > INT32_MAX)
        return nullptr;
    void* bytes = const_cast<char*>(*source);
    const auto* unsignedBytes = static_cast<const unsigned char*>(bytes);
    const int length = static_cast<int>(size);
    if (mimeType == "image/jpeg") {
        // Kept at its size, the picture is decoded unscaled, within the same budget.
        return Image(DecodeJpegScaled(unsignedBytes, static_cast<unsigned long>(length),
                                      keepOriginalSize ? UINT_MAX : static_cast<unsigned>(hostPreviewSize)));
    }
    if (!WithinPixelBudget(mimeType, unsignedBytes, static_cast<std::size_t>(length)))
        return nullptr;
    if (mimeType == "image/png")
        return Image(gdImageCreateFromPngPtr(length, bytes));
    if (mimeType == "image/gif")
        return Image(gdImageCreateFromGifPtr(length, bytes));
    return nullptr;
}

// The picture shrunk so that its longest side is hostPreviewSize; a picture that fits already stays.
Image ShrinkToPreview(Image image) {
    const int width = gdImageSX(image.get());
    const int height = gdImageSY(image.get());
    const int longest = std::max(width, height);
    if (longest <= hostPreviewSize)
        return image;
    const auto scaled = [longest](int side) {
        return std::max(
            1, static_cast<int>((static_cast<long long>(side) * hostPreviewSize + longest / 2) / longest));
    };
    Image preview(gdImageCreateTrueColor(scaled(width), scaled(height)));
    if (!preview)
        return nullptr;
    gdImageCopyResampled(preview.get(), image.get(), 0, 0, 0, 0, gdImageSX(preview.get()),
                         gdImageSY(preview.get()), width, height);
    return preview;
}

} // namespace

JpegDecoding DecodeJpeg(const std::string& bytes) {
    JpegDecoding decoding;
    if (!bytes.empty())
        const Image image(DecodeJpegScaled(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                           static_cast<unsigned>(hostPreviewSize), &decoding));
    return decoding;
}

GSErrCode ConvertImage(HostImageConversion& conversion) {
    if (conversion.sourceMimeType == nullptr || conversion.destinationMimeType == nullptr ||
        conversion.sourceData == nullptr || *conversion.sourceData == nullptr)
        return HostErr_BadParameter;
    if (std::strcmp(conversion.destinationMimeType, "image/gif") != 0)
        return HostErr_BadParameter;
    Image image = Decode(conversion.sourceMimeType, conversion.sourceData, conversion.keepOriginalSize);
    if (image && !conversion.keepOriginalSize)
        image = ShrinkToPreview(std::move(image));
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
