#include "import/JpegCheck.hpp"

#include <algorithm>
#include <cstring>

namespace veltrano::services {

namespace {

constexpr unsigned char Marker = 0xFF;
constexpr unsigned char StartOfImage = 0xD8;
constexpr unsigned char EndOfImage = 0xD9;
constexpr unsigned char StartOfScan = 0xDA;

// The frame headers (SOF0 to SOF15), not the three codes of that range that mean something else.
bool IsFrameHeader(unsigned char code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// SOF2, SOF6, SOF10 and SOF14: the picture comes in many scans that refine each other.
bool IsProgressive(unsigned char code) {
    return (code & 0x03) == 0x02;
}

// Markers that stand alone, without a length: TEM and the restart markers.
bool StandsAlone(unsigned char code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

unsigned BigEndian16(const unsigned char* bytes) {
    return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) {
    return (value + step - 1) / step * step;
}

// The most components a frame may have, as decoders take it.
constexpr unsigned MaxComponents = 10;
// Each block of 8 x 8 coefficients of 16 bits.
constexpr std::uint64_t BlockBytes = 64 * 2;

struct Frame {
    unsigned width = 0;
    unsigned height = 0;
    unsigned components = 0;
    unsigned char horizontal[MaxComponents] = {};
    unsigned char vertical[MaxComponents] = {};
    bool progressive = false;
};

// The bytes of the whole-picture coefficient buffer a decoder allocates for the frame: every component's
// blocks, its rows and columns rounded up to whole groups of its sampling factors, as the decoder lays it
// out.
std::uint64_t CoefficientBytes(const Frame& frame) {
    const unsigned maxHorizontal = *std::max_element(frame.horizontal, frame.horizontal + frame.components);
    const unsigned maxVertical = *std::max_element(frame.vertical, frame.vertical + frame.components);
    std::uint64_t bytes = 0;
    for (unsigned c = 0; c < frame.components; ++c) {
        const std::uint64_t columns =
            (std::uint64_t{frame.width} * frame.horizontal[c] + 8 * maxHorizontal - 1) / (8 * maxHorizontal);
        const std::uint64_t rows =
            (std::uint64_t{frame.height} * frame.vertical[c] + 8 * maxVertical - 1) / (8 * maxVertical);
        bytes += RoundUp(columns, frame.horizontal[c]) * RoundUp(rows, frame.vertical[c]) * BlockBytes;
    }
    return bytes;
}

std::string MiB(std::uint64_t bytes) {
    return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

// Why the frame header of `length` bytes at `at` is not one the import takes; fills `frame`.
std::optional<std::string> ReadFrame(std::uint64_t at, unsigned length, unsigned char code,
                                     const ReadBytesAt& read, Frame& frame) {
    unsigned char head[6];
    if (length < 2 + 6 || !read(at + 2, head, 6))
        return "it is damaged (its frame header is too short)";
    frame.height = BigEndian16(head + 1);
    frame.width = BigEndian16(head + 3);
    frame.components = head[5];
    frame.progressive = IsProgressive(code);
    if (frame.width == 0 || frame.height == 0)
        return "its frame header gives no size";
    if (frame.width > MaxImageSide || frame.height > MaxImageSide)
        return "its frame header claims " + std::to_string(frame.width) + " x " +
               std::to_string(frame.height) + " pixels, more than " + std::to_string(MaxImageSide) + " x " +
               std::to_string(MaxImageSide);
    if (frame.components == 0 || frame.components > MaxComponents || length < 2 + 6 + 3 * frame.components)
        return "it is damaged (its frame header is too short or names no components)";
    unsigned char components[3 * MaxComponents];
    if (!read(at + 2 + 6, components, 3 * frame.components))
        return "it is damaged (its frame header is too short or names no components)";
    for (unsigned c = 0; c < frame.components; ++c) {
        frame.horizontal[c] = components[3 * c + 1] >> 4;
        frame.vertical[c] = components[3 * c + 1] & 0x0F;
        if (frame.horizontal[c] < 1 || frame.horizontal[c] > 4 || frame.vertical[c] < 1 ||
            frame.vertical[c] > 4)
            return "it is damaged (its frame header gives a sampling factor outside 1 to 4)";
    }
    return std::nullopt;
}

// Why decoding the picture would pass MaxJpegDecodingBytes, or nothing when it would not: `coefficients`
// that a decoder holds whole and the `file` held in memory meanwhile.
std::optional<std::string> DecodingProblem(const Frame& frame, std::uint64_t coefficients,
                                           std::uint64_t file) {
    if (coefficients + file <= MaxJpegDecodingBytes)
        return std::nullopt;
    const std::string pixels = std::to_string(frame.width) + " x " + std::to_string(frame.height) + " pixels";
    if (file == 0)
        return "it comes in many scans, which a decoder holds whole: its " + pixels + " would take " +
               MiB(coefficients) + " to decode, more than " + MiB(MaxJpegDecodingBytes);
    std::string held = "its file of " + MiB(file);
    if (coefficients > 0)
        held += " and " + MiB(coefficients) + " for its " + pixels +
                ", which a decoder holds whole as it comes in many scans";
    return "it is read into memory to be decoded, which would take " + MiB(coefficients + file) + " (" +
           held + "), more than " + MiB(MaxJpegDecodingBytes);
}

} // namespace

std::optional<std::string> JpegProblem(std::uint64_t size, const ReadBytesAt& read, bool readIntoMemory) {
    unsigned char head[2];
    if (size < 4 || !read(0, head, 2) || head[0] != Marker || head[1] != StartOfImage)
        return "it is no JPEG picture (it does not begin with a JPEG start marker)";
    unsigned char tail[2];
    if (!read(size - 2, tail, 2) || tail[0] != Marker || tail[1] != EndOfImage)
        return "it is cut short or damaged (it does not end with a JPEG end marker)";

    std::optional<Frame> frame;
    std::uint64_t at = 2;
    while (true) {
        unsigned char marker[2];
        if (at + 2 > size || !read(at, marker, 2) || marker[0] != Marker)
            return frame ? "it is damaged (its segments do not lead to its image data)"
                         : "it is damaged (its segments do not lead to a frame header)";
        // Fill bytes may stand before a marker.
        if (marker[1] == Marker) {
            ++at;
            continue;
        }
        at += 2;
        if (StandsAlone(marker[1]))
            continue;
        if (marker[1] == StartOfImage || marker[1] == EndOfImage || (marker[1] == StartOfScan && !frame))
            return frame ? "it is damaged (it has no image data after its frame header)"
                         : "it is damaged (it has no frame header before its image data)";
        unsigned char lengthBytes[2];
        if (at + 2 > size || !read(at, lengthBytes, 2))
            return "it is cut short or damaged (a segment runs past its end)";
        const unsigned length = BigEndian16(lengthBytes);
        if (length < 2 || at + length > size)
            return "it is cut short or damaged (a segment runs past its end)";
        if (IsFrameHeader(marker[1])) {
            if (frame)
                return "it is damaged (it has a second frame header)";
            frame.emplace();
            if (auto problem = ReadFrame(at, length, marker[1], read, *frame))
                return problem;
        } else if (marker[1] == StartOfScan) {
            unsigned char scanComponents = 0;
            if (length < 3 || !read(at + 2, &scanComponents, 1))
                return "it is damaged (its scan header is too short)";
            // A picture in many scans is held whole as coefficients until its last scan has come.
            const bool heldWhole = frame->progressive || scanComponents < frame->components;
            return DecodingProblem(*frame, heldWhole ? CoefficientBytes(*frame) : 0,
                                   readIntoMemory ? size : 0);
        }
        at += length;
    }
}

std::optional<std::string> JpegProblem(std::string_view bytes, bool readIntoMemory) {
    return JpegProblem(
        bytes.size(),
        [bytes](std::uint64_t offset, unsigned char* into, std::size_t count) {
            if (offset > bytes.size() || count > bytes.size() - offset)
                return false;
            std::memcpy(into, bytes.data() + offset, count);
            return true;
        },
        readIntoMemory);
}

} // namespace veltrano::services
