#include "import/JpegCheck.hpp"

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

// Markers that stand alone, without a length: TEM and the restart markers.
bool StandsAlone(unsigned char code) {
    return code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

unsigned BigEndian16(const unsigned char* bytes) {
    return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

} // namespace

std::optional<std::string> WholeJpegProblem(std::uint64_t size, const ReadBytesAt& read) {
    unsigned char head[2];
    if (size < 4 || !read(0, head, 2) || head[0] != Marker || head[1] != StartOfImage)
        return "it is no JPEG picture (it does not begin with a JPEG start marker)";
    unsigned char tail[2];
    if (!read(size - 2, tail, 2) || tail[0] != Marker || tail[1] != EndOfImage)
        return "it is cut short or damaged (it does not end with a JPEG end marker)";

    std::uint64_t at = 2;
    while (true) {
        unsigned char marker[2];
        if (at + 2 > size || !read(at, marker, 2) || marker[0] != Marker)
            return "it is damaged (its segments do not lead to a frame header)";
        // Fill bytes may stand before a marker.
        if (marker[1] == Marker) {
            ++at;
            continue;
        }
        at += 2;
        if (StandsAlone(marker[1]))
            continue;
        if (marker[1] == StartOfImage || marker[1] == EndOfImage || marker[1] == StartOfScan)
            return "it is damaged (it has no frame header before its image data)";
        unsigned char lengthBytes[2];
        if (at + 2 > size || !read(at, lengthBytes, 2))
            return "it is cut short or damaged (a segment runs past its end)";
        const unsigned length = BigEndian16(lengthBytes);
        if (length < 2 || at + length > size)
            return "it is cut short or damaged (a segment runs past its end)";
        if (IsFrameHeader(marker[1])) {
            unsigned char frame[5];
            if (length < 2 + 5 || !read(at + 2, frame, 5))
                return "it is damaged (its frame header is too short)";
            const unsigned height = BigEndian16(frame + 1);
            const unsigned width = BigEndian16(frame + 3);
            if (width == 0 || height == 0)
                return "its frame header gives no size";
            if (width > MaxImageSide || height > MaxImageSide)
                return "its frame header claims " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels, more than " + std::to_string(MaxImageSide) + " x " +
                       std::to_string(MaxImageSide);
            return std::nullopt;
        }
        at += length;
    }
}

std::optional<std::string> WholeJpegProblem(std::string_view bytes) {
    return WholeJpegProblem(bytes.size(),
                            [bytes](std::uint64_t offset, unsigned char* into, std::size_t count) {
                                if (offset > bytes.size() || count > bytes.size() - offset)
                                    return false;
                                std::memcpy(into, bytes.data() + offset, count);
                                return true;
                            });
}

} // namespace veltrano::services
