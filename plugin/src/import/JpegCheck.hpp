#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Whether a file is a whole JPEG picture the import can take: a picture cut short or of another kind would
// go into the library as it is, and a frame header that claims a giant size makes whoever decodes it
// allocate for that size.
namespace veltrano::services {

// The longest side, in pixels, that a texture image may claim.
inline constexpr std::uint32_t MaxImageSide = 16384;

// Reads `count` bytes at `offset` into `into`; false when they cannot all be read.
using ReadBytesAt = std::function<bool(std::uint64_t offset, unsigned char* into, std::size_t count)>;

// Why the `size` bytes that `read` gives are no whole JPEG picture, or nothing when they are one: they start
// with the start-of-image marker and end with the end-of-image marker, and the segments from the start lead
// to a frame header of a width and height of 1 to MaxImageSide pixels before the scan. Only the head of
// the picture up to its frame header and its last two bytes are read.
std::optional<std::string> WholeJpegProblem(std::uint64_t size, const ReadBytesAt& read);
// The same for bytes in memory.
std::optional<std::string> WholeJpegProblem(std::string_view bytes);

} // namespace veltrano::services
