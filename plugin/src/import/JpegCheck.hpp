#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Whether a file is a JPEG picture the import can take, read as a decoder reads it: a file of another kind
// or cut short before its end marker would go into the library as it is, a frame header that claims a giant
// size, or a picture whose coefficients a decoder must hold whole, makes whoever decodes it allocate for
// that size, and a picture of thousands of scans makes it walk every block for each of them. The check
// follows the decoder's own marker rules and refuses whatever a decoder would read only with a warning or
// could read otherwise than the check (stray bytes or a stuffed zero between segments, a marker where none
// may stand, a second frame header, a segment past the end): what it takes is the picture a decoder decodes.
// The image data itself is not decoded, only walked for its markers: decoding would cost more than the
// download of the package, and a picture cut inside its image data and closed again with an end marker
// harms nothing but its own look (decoders fill the missing part).
namespace veltrano::services {

// The longest side, in pixels, that a texture image may claim.
inline constexpr std::uint32_t MaxImageSide = 16384;

// The most memory that decoding one picture may hold beside its output, as much as one JSON document may
// take: the coefficients of a picture that a decoder must hold whole before it gives out a row (a
// progressive picture, or one whose components come in scans of their own; a picture of one scan needs
// none, whatever its size), and, for a picture that is read whole into memory to be decoded, its file. The
// import then stays within 64 MiB of a normal one, also with the decoded preview beside it.
inline constexpr std::uint64_t MaxJpegDecodingBytes = std::uint64_t{40} << 20;

// The most scans a picture may come in. Encoders write about ten (a progression of a colour picture in
// libjpeg's default script has 10, of a picture of ten components 60); a decoder walks every block of a
// scan's components for each scan, so that a picture of a hundred thousand empty scans takes minutes.
inline constexpr unsigned MaxJpegScans = 100;

// The frame of a picture that the check takes, as a decoder reads it.
struct JpegFrame {
    unsigned width = 0;
    unsigned height = 0;
    bool progressive = false;
    // The scans of its image data, counted to its end marker.
    unsigned scans = 0;
};

// Reads `count` bytes at `offset` into `into`; false when they cannot all be read.
using ReadBytesAt = std::function<bool(std::uint64_t offset, unsigned char* into, std::size_t count)>;

// Why the `size` bytes that `read` gives are no JPEG picture the import takes, or nothing when they are
// one: they start with the start-of-image marker and end with the end-of-image marker, the only one of the
// picture; between them stand segments, each a marker and, for a marker that has one, as many bytes as its
// length says, and nothing else: tables, application data and comments, one frame header of a kind
// decoders take, of a width and height of 1 to MaxImageSide pixels, and 1 to MaxJpegScans scans of image
// data, each of the frame's components, of the whole block for a sequential picture and each refining the
// coefficients from where the scans before it left off for a progressive one, restart markers among the
// image data in their order where a restart interval is set; and decoding it stays
// within MaxJpegDecodingBytes, its `size` counted too when it is `readIntoMemory` to be decoded. The file is
// read once from its start, in pieces, segments skipped by their lengths; `frame`, when given, gets the
// frame of a picture that is taken.
std::optional<std::string> JpegProblem(std::uint64_t size, const ReadBytesAt& read,
                                       bool readIntoMemory = false, JpegFrame* frame = nullptr);
// The same for bytes in memory.
std::optional<std::string> JpegProblem(std::string_view bytes, bool readIntoMemory = false,
                                       JpegFrame* frame = nullptr);

} // namespace veltrano::services
