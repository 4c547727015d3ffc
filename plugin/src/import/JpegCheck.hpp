#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Whether a file is a JPEG picture the import can take, as far as its head and its end tell: a file of
// another kind or cut short before its end marker would go into the library as it is, and a frame header
// that claims a giant size, or a picture whose coefficients a decoder must hold whole, makes whoever
// decodes it allocate for that size. The image data itself is not decoded: that would cost more than the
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

// Reads `count` bytes at `offset` into `into`; false when they cannot all be read.
using ReadBytesAt = std::function<bool(std::uint64_t offset, unsigned char* into, std::size_t count)>;

// Why the `size` bytes that `read` gives are no JPEG picture the import takes, or nothing when they are
// one: they start with the start-of-image marker and end with the end-of-image marker; the segments from
// the start lead to a frame header of a width and height of 1 to MaxImageSide pixels and then to a scan
// header; and decoding it stays within MaxJpegDecodingBytes, its `size` counted too when it is
// `readIntoMemory` to be decoded. Only the head of the picture up to its first scan header and its last
// two bytes are read.
std::optional<std::string> JpegProblem(std::uint64_t size, const ReadBytesAt& read,
                                       bool readIntoMemory = false);
// The same for bytes in memory.
std::optional<std::string> JpegProblem(std::string_view bytes, bool readIntoMemory = false);

} // namespace veltrano::services
