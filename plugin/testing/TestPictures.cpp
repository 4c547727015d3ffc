/*
 * Makes JPEG pictures for tests and edits their bytes. One path encodes through libgd (MakeJpeg,
 * MakeTwoColourJpeg), and the Decode helpers read JPEG and GIF sizes and pixels back through libgd
 * as well. The other has Encode drive libjpeg, calling a layout callback between its defaults and
 * compression so that MakeLaidOutJpeg, MakeUniformJpeg and MakeGreyJpegOfScans can set the scan
 * script. WithCommentsToSize, WithPictureHiddenBehindAStuffedZero and WithFrameSize change
 * finished bytes at the segment level without decoding.
 */
#include "testing/TestPictures.hpp"

#include <gd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

// jpeglib.h needs FILE declared before it.
#include <jpeglib.h>

namespace zvtest {
namespace {

struct ImageDeleter {
    void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};
using ImageHandle = std::unique_ptr<gdImage, ImageDeleter>;

// Clamps into a byte's range, so 300 becomes 255 and -5 becomes 0, before libgd or libjpeg gets
// the value.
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
    // The buffer is libgd's: it is copied into the string and then handed back to gdFree, also on
    // the failure path.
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
    // Columns 0 to width / 2 take the left colour, so for width 4 columns 0 to 2 are left and only
    // column 3 is right.
    return MakeJpeg(
        width, height, [&](int x, int) { return rgb(x <= width / 2 ? leftRgb : rightRgb); }, 90);
}

namespace {
// No image for empty input or input longer than libgd's int length can say; otherwise whatever the
// decoder gives, null when the bytes do not read.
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

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it throws out of the encoder,
// which holds nothing that needs more than jpeg_destroy_compress.
[[noreturn]] void ThrowJpegError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    throw std::runtime_error(std::string("libjpeg cannot encode the picture: ") + message);
}

struct CompressDeleter {
    void operator()(jpeg_compress_struct* info) const { jpeg_destroy_compress(info); }
};

// The position of the frame header's marker, found by walking the segments from the start.
std::size_t FrameHeaderAt(const std::string& jpeg) {
    // Starts past the 2-byte start marker; each step skips the 2 marker bytes plus the segment's
    // length, which counts its own 2 length bytes.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto code = static_cast<unsigned char>(jpeg[at + 1]);
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
            return at;
        if (code == 0xDA)
            break;
        // For FF E0 00 10 at offset 2 the next segment starts at 2 + 2 + 16 = 20.
        at += 2 + (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
                   static_cast<unsigned char>(jpeg[at + 3]));
    }
    return std::string::npos;
}

} // namespace

std::string MakeUniformJpeg(int width, int height, bool colour, JpegScans scans, int rgb) {
    const Rgb same{(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
    return MakeLaidOutJpeg(
        width, height, colour, scans, [same](int, int) { return same; }, 90);
}

namespace {

// A picture written by libjpeg with its defaults at the quality, `layout` then setting its scans: grey with
// one component, or colour with its two colour components at half resolution each way.
std::string Encode(int width, int height, bool colour,
                   const std::function<void(jpeg_compress_struct&)>& layout,
                   const std::function<Rgb(int x, int y)>& pixel, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    // Set before jpeg_create_compress so that any fatal error, creation's included, throws instead
    // of taking libjpeg's default exit.
    errors.error_exit = ThrowJpegError;
    // The encoder's output buffer, which libjpeg allocates and leaves to its caller; it goes after the
    // encoder.
    struct Output {
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        ~Output() { std::free(bytes); }
    } output;
    jpeg_create_compress(&info);
    // Declared after output, so it is destroyed first: the encoder goes before its buffer is
    // freed, both on return and when ThrowJpegError unwinds.
    const std::unique_ptr<jpeg_compress_struct, CompressDeleter> owner(&info);
    jpeg_mem_dest(&info, &output.bytes, &output.size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    // Components and colour space must be set before jpeg_set_defaults, which chooses the JPEG
    // colour space and sampling from them; quality and layout follow so the defaults do not undo
    // them.
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    layout(info);
    const std::size_t components = colour ? 3 : 1;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * components);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const Rgb colourOf = pixel(x, y);
            unsigned char* at = row.data() + static_cast<std::size_t>(x) * components;
            if (colour) {
                at[0] = static_cast<unsigned char>(Component(colourOf.red));
                at[1] = static_cast<unsigned char>(Component(colourOf.green));
                at[2] = static_cast<unsigned char>(Component(colourOf.blue));
            } else {
                at[0] = static_cast<unsigned char>(Component(colourOf.green));
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // output.bytes and output.size are only complete after jpeg_finish_compress; the string copies
    // them before Output frees the buffer.
    return std::string(reinterpret_cast<const char*>(output.bytes), output.size);
}

jpeg_scan_info Scan(int Ss, int Se, int Ah, int Al) {
    jpeg_scan_info scan = {};
    scan.comps_in_scan = 1;
    scan.component_index[0] = 0;
    scan.Ss = Ss;
    scan.Se = Se;
    scan.Ah = Ah;
    scan.Al = Al;
    return scan;
}

} // namespace

std::string MakeLaidOutJpeg(int width, int height, bool colour, JpegScans scans,
                            const std::function<Rgb(int x, int y)>& pixel, int quality) {
    // Declared outside the lambda because info.scan_info points into it until Encode returns;
    // three entries cover a colour picture's components.
    jpeg_scan_info componentScans[3] = {};
    const auto layout = [&](jpeg_compress_struct& info) {
        if (scans == JpegScans::Progressive) {
            jpeg_simple_progression(&info);
        } else if (scans == JpegScans::OneScanPerComponent) {
            // A grey picture gets one scan and a colour one three, each covering all 64
            // coefficients of its component with Ah and Al at 0.
            for (int c = 0; c < info.num_components; ++c) {
                componentScans[c].comps_in_scan = 1;
                componentScans[c].component_index[0] = c;
                componentScans[c].Ss = 0;
                componentScans[c].Se = 63;
            }
            info.scan_info = componentScans;
            info.num_scans = info.num_components;
        }
    };
    return Encode(width, height, colour, layout, pixel, quality);
}

std::string MakeGreyJpegOfScans(int width, int height, int scans, int restartInterval,
                                const std::function<Rgb(int x, int y)>& pixel, int quality) {
    if (scans < 1 || scans > 127)
        throw std::invalid_argument("libjpeg writes a grey picture in 1 to 127 scans this way");
    std::vector<jpeg_scan_info> script;
    if (scans > 1) {
        // The DC coefficients, then the others in bands of one coefficient or more; beyond 64 scans the
        // first bands come at half precision first and are refined after all bands.
        script.push_back(Scan(0, 0, 0, 0));
        // Traced: 4 scans give DC then bands 1 to 21, 22 to 42 and 43 to 63; 66 give 63
        // one-coefficient bands with bands 1 and 2 at Al 1, then their 2 refinements; 127 refine
        // all 63, which is why more cannot fit.
        const int others = scans - 1;
        const int refined = std::max(0, others - 63);
        const int bands = others - refined;
        for (int band = 0; band < bands; ++band) {
            const int first = 1 + band * 63 / bands;
            const int last = (band + 1) * 63 / bands;
            script.push_back(Scan(first, last, 0, band < refined ? 1 : 0));
        }
        for (int band = 0; band < refined; ++band)
            script.push_back(Scan(1 + band, 1 + band, 1, 0));
    }
    const auto layout = [&](jpeg_compress_struct& info) {
        info.restart_interval = static_cast<unsigned>(restartInterval);
        // With 1 scan the script stays empty and libjpeg's default single scan is kept; the
        // restart interval applies either way.
        if (!script.empty()) {
            info.scan_info = script.data();
            info.num_scans = static_cast<int>(script.size());
        }
    };
    // Without a pixel function every pixel is Rgb{90, 140, 200}, whose green 140 is the grey
    // written.
    return Encode(
        width, height, false, layout, pixel ? pixel : [](int, int) { return Rgb{90, 140, 200}; }, quality);
}

std::string WithCommentsToSize(std::string jpeg, std::size_t total) {
    // Needs the 2-byte start marker to insert after and room for at least one 4-byte empty
    // segment.
    if (jpeg.size() < 2 || total < jpeg.size() + 4)
        throw std::invalid_argument("no room for a comment segment");
    // A segment of n bytes of text is 4 + n bytes long, n at most 65,533; no segment may be left shorter
    // than 4 bytes.
    constexpr std::size_t longest = 4 + 65533;
    std::string comments;
    std::size_t remaining = total - jpeg.size();
    while (remaining > 0) {
        std::size_t take = std::min(remaining, longest);
        // A remainder of 1 to 3 bytes cannot form a segment, so this one gives up 4: 65,540 bytes
        // to add become a segment of 65,533 and one of 7.
        if (remaining - take > 0 && remaining - take < 4)
            take -= 4;
        // The length field counts its own 2 bytes and the text, but not the FF FE marker.
        const std::size_t length = take - 2;
        comments += "\xFF\xFE";
        comments += static_cast<char>((length >> 8) & 0xFF);
        comments += static_cast<char>(length & 0xFF);
        comments.append(take - 4, 'c');
        remaining -= take;
    }
    return jpeg.insert(2, comments);
}

std::string WithPictureHiddenBehindAStuffedZero(const std::string& jpeg, const std::string& hidden) {
    // hidden must have its 2-byte start and end markers to drop, and the bytes between plus 2
    // length bytes must fit 16 bits.
    if (jpeg.size() < 4 || hidden.size() < 4 || hidden.size() - 4 + 2 > 0xFFFF)
        throw std::invalid_argument("the hidden picture does not fit one comment");
    const std::size_t length = hidden.size() - 4 + 2;
    // For a hidden picture of 1,000 bytes the comment carries 996 bytes with a length field of
    // 998; jpeg.substr(2) drops the picture's own start marker.
    return std::string("\xFF\xD8\xFF\x00\x00\x06\xFF\xFE", 8) + static_cast<char>(length >> 8) +
           static_cast<char>(length & 0xFF) + hidden.substr(2, hidden.size() - 4) + jpeg.substr(2);
}

std::string WithFrameSize(std::string jpeg, int width, int height) {
    // The frame header: its marker, its length (2 bytes), the precision (1), the height and the width.
    const std::size_t at = FrameHeaderAt(jpeg);
    // at + 9 bytes cover marker, length, precision, height and width, so the writes at at + 5 to
    // at + 8 stay inside the string.
    if (at == std::string::npos || at + 9 > jpeg.size())
        throw std::invalid_argument("no frame header");
    // Big-endian 16-bit values: height 300 is written as 01 2C, and bits above 16 are dropped.
    jpeg[at + 5] = static_cast<char>((height >> 8) & 0xFF);
    jpeg[at + 6] = static_cast<char>(height & 0xFF);
    jpeg[at + 7] = static_cast<char>((width >> 8) & 0xFF);
    jpeg[at + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

} // namespace zvtest
