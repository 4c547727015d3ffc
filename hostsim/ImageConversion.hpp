#pragma once

#include "HostInterface/LibraryRecords.hpp"

#include <string>

namespace hostsim {

// The longest side, in pixels, of the previews that the host makes when a conversion does not ask to keep
// the original size.
inline constexpr int hostPreviewSize = 256;

// The most pixels the host decodes a picture into (64 MiB as true-colour pixels). A picture whose decoded
// size would pass it, as its header claims, is refused before anything is allocated for it.
inline constexpr unsigned long long hostMaxDecodedPixels = 4096ull * 4096ull;

// The most memory the JPEG decoder may take for one picture beside the decoded pixels. A scaled decode of a
// sequential picture needs little whatever its size, but a progressive picture (or one whose components
// come in scans of their own) is held whole as coefficients, 2 bytes for every sample of the full size
// however small the output: the decoder refuses such a picture before it allocates for it when this would
// not hold it.
inline constexpr long hostMaxDecoderMemory = 64L << 20;

// The most scans the JPEG decoder reads of one picture: it walks every block of a scan's components for each
// scan, so that a picture of a hundred thousand empty scans would take minutes. Encoders write about ten.
inline constexpr int hostMaxJpegScans = 100;

// What the host's JPEG decoder reads of a picture, decoded as for a preview.
struct JpegDecoding {
    // Whether it decoded to its end.
    bool decoded = false;
    // libjpeg's warnings meanwhile: stray bytes between segments, a segment past the end, image data cut
    // short, restart markers out of their order, ...
    int warnings = 0;
    // The frame it read, and the scans it read of it.
    unsigned width = 0;
    unsigned height = 0;
    bool progressive = false;
    int scans = 0;
};
JpegDecoding DecodeJpeg(const std::string& bytes);

// Converts the conversion's source picture for real: JPEG, PNG or GIF in, GIF out. With keepOriginalSize
// the GIF has the source's size; otherwise it is a preview whose longest side is hostPreviewSize (a smaller
// picture keeps its size), its sides in the source's proportions. A JPEG is decoded scaled down by libjpeg
// to the smallest size that still holds the preview, so that a large picture is never decoded whole. The
// result goes into a new output handle that the caller frees. HostErr_BadParameter for a missing source, a
// MIME type the host does not convert, a picture that does not decode, one beyond hostMaxDecodedPixels, one
// that the decoder cannot decode within hostMaxDecoderMemory, or one of more than hostMaxJpegScans scans.
GSErrCode ConvertImage(HostImageConversion& conversion);

} // namespace hostsim
