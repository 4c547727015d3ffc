#include "import/JpegCheck.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace veltrano::services {

namespace {

constexpr unsigned char Marker = 0xFF;
constexpr unsigned char StartOfImage = 0xD8;
constexpr unsigned char EndOfImage = 0xD9;
constexpr unsigned char StartOfScan = 0xDA;
constexpr unsigned char DefineRestartInterval = 0xDD;
constexpr unsigned char FirstRestart = 0xD0;

// The frame headers (SOF0 to SOF15), not the three codes of that range that mean something else.
bool IsFrameHeader(unsigned char code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// The frame headers that decoders decode: baseline, extended and progressive, of Huffman or arithmetic
// codes. Lossless and hierarchical pictures they refuse.
bool IsDecodedFrameHeader(unsigned char code) {
    return code == 0xC0 || code == 0xC1 || code == 0xC2 || code == 0xC9 || code == 0xCA;
}

// SOF2, SOF6, SOF10 and SOF14: the picture comes in many scans that refine each other.
bool IsProgressive(unsigned char code) {
    return (code & 0x03) == 0x02;
}

// RST0 to RST7, which stand in the image data of a scan alone.
bool IsRestart(unsigned char code) {
    return code >= FirstRestart && code <= FirstRestart + 7;
}

// The segments that may stand before the frame header and between the scans beside them: Huffman tables,
// arithmetic conditioning, quantisation tables, the restart interval, application data and comments.
bool IsTableOrMiscellany(unsigned char code) {
    return code == 0xC4 || code == 0xCC || code == 0xDB || code == DefineRestartInterval ||
           (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
}

unsigned BigEndian16(const unsigned char* bytes) {
    return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) {
    return (value + step - 1) / step * step;
}

// The file read forward in pieces, so that a picture of tens of megabytes is never held whole: a piece is
// read again only where the walk steps back into one it has left, which it does by a few bytes at most.
class PieceReader {
public:
    PieceReader(std::uint64_t size, const ReadBytesAt& read) : size_(size), read_(read) {}

    // The byte at `at`, or -1 when it lies past the end or cannot be read.
    int At(std::uint64_t at) { return Hold(at) ? piece_[at - start_] : -1; }

    bool Read(std::uint64_t at, unsigned char* into, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const int byte = At(at + i);
            if (byte < 0)
                return false;
            into[i] = static_cast<unsigned char>(byte);
        }
        return true;
    }

    // Where the next marker byte (FF) at or after `at` is, or the size when none follows; nothing when
    // the file cannot be read.
    std::optional<std::uint64_t> NextMarkerByte(std::uint64_t at) {
        while (at < size_) {
            if (!Hold(at))
                return std::nullopt;
            const unsigned char* from = piece_.data() + (at - start_);
            const std::size_t left = length_ - static_cast<std::size_t>(at - start_);
            if (const void* found = std::memchr(from, Marker, left))
                return at + static_cast<std::uint64_t>(static_cast<const unsigned char*>(found) - from);
            at += left;
        }
        return size_;
    }

private:
    static constexpr std::size_t PieceBytes = std::size_t{64} << 10;

    bool Hold(std::uint64_t at) {
        if (at >= start_ && at - start_ < length_)
            return true;
        if (at >= size_)
            return false;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(PieceBytes, size_ - at));
        if (piece_.size() < length)
            piece_.resize(std::min<std::uint64_t>(PieceBytes, size_));
        length_ = 0;
        if (!read_(at, piece_.data(), length))
            return false;
        start_ = at;
        length_ = length;
        return true;
    }

    std::uint64_t size_;
    const ReadBytesAt& read_;
    std::vector<unsigned char> piece_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

// The most components a frame may have, as decoders take it, and a scan.
constexpr unsigned MaxComponents = 10;
constexpr unsigned MaxScanComponents = 4;
// Each block of 8 x 8 coefficients of 16 bits.
constexpr std::uint64_t BlockBytes = 64 * 2;

struct Frame {
    unsigned width = 0;
    unsigned height = 0;
    unsigned components = 0;
    unsigned char ids[MaxComponents] = {};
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

// A byte's place as told to the user: counted from 1.
std::string ByteNumber(std::uint64_t at) {
    return "byte " + std::to_string(at + 1);
}

std::string MarkerName(unsigned char code) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("FF ") + digits[code >> 4] + digits[code & 0x0F];
}

std::string MisplacedMarker(unsigned char code, std::uint64_t at) {
    return "it is damaged (a marker stands where none may: " + MarkerName(code) + " at " + ByteNumber(at) +
           ")";
}

// Decoders pass over bytes between segments that begin no marker (a stuffed zero after an FF among them)
// with a warning and read on from the next marker: what they read then is not what the segments say.
std::string StrayBytes(std::uint64_t at) {
    return "it is damaged (bytes that begin no marker stand between its segments, at " + ByteNumber(at) + ")";
}

const char* const SegmentPastTheEnd = "it is cut short or damaged (a segment runs past its end)";

std::string Unfinished(bool frame, unsigned scans) {
    if (scans > 0)
        return "it is cut short or damaged (its segments do not lead to its end marker)";
    return frame ? "it is damaged (its segments do not lead to its image data)"
                 : "it is damaged (its segments do not lead to a frame header)";
}

// Why the frame header of `length` bytes at `at` is not one the import takes; fills `frame`.
std::optional<std::string> ReadFrame(std::uint64_t at, unsigned length, unsigned char code, PieceReader& file,
                                     Frame& frame) {
    if (!IsDecodedFrameHeader(code))
        return "its frame header (" + MarkerName(code) +
               ") is of a kind that decoders do not decode (lossless or hierarchical)";
    unsigned char head[6];
    if (length < 2 + 6 || !file.Read(at + 2, head, 6))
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
    // A decoder takes a frame header only of exactly the length its components make.
    if (frame.components == 0 || frame.components > MaxComponents || length != 2 + 6 + 3 * frame.components)
        return "it is damaged (its frame header is too short or names no components)";
    unsigned char components[3 * MaxComponents];
    if (!file.Read(at + 2 + 6, components, 3 * frame.components))
        return "it is damaged (its frame header is too short or names no components)";
    for (unsigned c = 0; c < frame.components; ++c) {
        frame.ids[c] = components[3 * c];
        // Decoders tell components apart by their ids, and each tells a repeated one apart its own way.
        if (std::find(frame.ids, frame.ids + c, frame.ids[c]) != frame.ids + c)
            return "it is damaged (its frame header names a component twice)";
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

// What the scans so far have sent of each component's coefficients, as a decoder keeps it: for each
// coefficient of a progressive picture the bit its last scan ended at (-1 before any), for a sequential
// picture whether the component has come.
struct Progression {
    int bits[MaxComponents][64];
    bool sent[MaxComponents] = {};
    Progression() { std::fill(&bits[0][0], &bits[0][0] + MaxComponents * 64, -1); }
};

// Why the scan header of `length` bytes at `at`, the scan `number`, is one a decoder refuses or reads only
// with a warning: a component the frame does not have, or twice; spectral parameters of a sequential
// picture other than the whole block at full precision, a component of a sequential picture that came
// before; a progressive scan that is no band a decoder takes, or that does not refine each coefficient from
// the bit the scans before it left off. Updates `progression`.
std::optional<std::string> ScanProblem(std::uint64_t at, unsigned length, unsigned number, const Frame& frame,
                                       PieceReader& file, Progression& progression) {
    unsigned char header[1 + 2 * MaxScanComponents + 3];
    if (!file.Read(at + 2, header, length - 2))
        return std::string(SegmentPastTheEnd);
    const unsigned count = header[0];
    const unsigned start = header[1 + 2 * count];
    const unsigned end = header[2 + 2 * count];
    const unsigned high = header[3 + 2 * count] >> 4;
    const unsigned low = header[3 + 2 * count] & 0x0F;
    const std::string scan = "its scan " + std::to_string(number);
    unsigned components[MaxScanComponents];
    for (unsigned i = 0; i < count; ++i) {
        const auto found = std::find(frame.ids, frame.ids + frame.components, header[1 + 2 * i]);
        components[i] = static_cast<unsigned>(found - frame.ids);
        if (found == frame.ids + frame.components ||
            std::find(components, components + i, components[i]) != components + i)
            return "it is damaged (" + scan + " names a component its frame does not have, or one twice)";
    }
    if (!frame.progressive) {
        if (start != 0 || end != 63 || high != 0 || low != 0)
            return "it is damaged (" + scan + " is not one of a sequential picture)";
        for (unsigned i = 0; i < count; ++i) {
            if (progression.sent[components[i]])
                return "it is damaged (" + scan + " sends a component again)";
            progression.sent[components[i]] = true;
        }
        return std::nullopt;
    }
    const bool dc = start == 0;
    if ((dc && end != 0) || (!dc && (start > end || end > 63 || count != 1)) ||
        (high != 0 && low != high - 1) || low > 13)
        return "it is damaged (" + scan + " is no band of a progressive picture)";
    for (unsigned i = 0; i < count; ++i) {
        int* bits = progression.bits[components[i]];
        if (!dc && bits[0] < 0)
            return "it is damaged (" + scan + " sends a component's higher coefficients before its lowest)";
        for (unsigned k = start; k <= end; ++k) {
            if (static_cast<int>(high) != std::max(bits[k], 0))
                return "it is damaged (" + scan +
                       " does not refine the coefficients from where the scans before it left off)";
            bits[k] = static_cast<int>(low);
        }
    }
    return std::nullopt;
}

// Where the image data of a scan from `at` ends: at the first byte of the marker that follows it, as a
// decoder finds it (FF, any fill bytes FF, and a code other than a stuffed zero or a restart marker); or
// why it does not end so.
struct ImageDataEnd {
    std::uint64_t at = 0;
    std::optional<std::string> problem;
};

ImageDataEnd WalkImageData(PieceReader& file, std::uint64_t at, unsigned restartInterval) {
    unsigned nextRestart = 0;
    while (true) {
        const std::optional<std::uint64_t> marker = file.NextMarkerByte(at);
        if (!marker)
            return {0, Unfinished(true, 1)};
        int byte = -1;
        at = *marker;
        do
            byte = file.At(++at);
        while (byte == Marker);
        if (byte < 0)
            return {0, Unfinished(true, 1)};
        const auto code = static_cast<unsigned char>(byte);
        if (code == 0) {
            ++at;
            continue;
        }
        if (!IsRestart(code))
            return {*marker, std::nullopt};
        // Without a restart interval a decoder takes a restart marker as the end of the scan, and one out
        // of its order makes it look for the next: either skips image data with a warning.
        if (restartInterval == 0)
            return {0, MisplacedMarker(code, *marker)};
        if (code != FirstRestart + nextRestart)
            return {0, "it is damaged (its restart markers are out of order: " + MarkerName(code) + " at " +
                           ByteNumber(*marker) + ")"};
        nextRestart = (nextRestart + 1) % 8;
        ++at;
    }
}

} // namespace

std::optional<std::string> JpegProblem(std::uint64_t size, const ReadBytesAt& read, bool readIntoMemory,
                                       JpegFrame* taken) {
    PieceReader file(size, read);
    if (size < 4 || file.At(0) != Marker || file.At(1) != StartOfImage)
        return "it is no JPEG picture (it does not begin with a JPEG start marker)";
    if (file.At(size - 2) != Marker || file.At(size - 1) != EndOfImage)
        return "it is cut short or damaged (it does not end with a JPEG end marker)";

    std::optional<Frame> frame;
    unsigned scans = 0;
    // Whether the first scan holds the whole picture (all components, not progressive): no scan may follow.
    bool oneScan = false;
    unsigned restartInterval = 0;
    Progression progression;
    std::uint64_t at = 2;
    while (true) {
        // A marker, as a decoder reads it: FF, any fill bytes FF, and its code. Nothing else stands
        // between segments.
        const std::uint64_t markerAt = at;
        int byte = file.At(at);
        if (byte < 0)
            return Unfinished(frame.has_value(), scans);
        if (byte != Marker)
            return StrayBytes(markerAt);
        do
            byte = file.At(++at);
        while (byte == Marker);
        if (byte < 0)
            return Unfinished(frame.has_value(), scans);
        if (byte == 0)
            return StrayBytes(markerAt);
        const auto code = static_cast<unsigned char>(byte);
        ++at;
        if (code == EndOfImage) {
            if (scans == 0)
                return frame ? "it is damaged (it has no image data after its frame header)"
                             : "it is damaged (it has no frame header before its image data)";
            if (at != size)
                return "it is damaged (it goes on after its end marker at " + ByteNumber(markerAt) + ")";
            break;
        }
        if (code == StartOfScan && !frame)
            return "it is damaged (it has no frame header before its image data)";
        if (!IsFrameHeader(code) && code != StartOfScan && !IsTableOrMiscellany(code))
            return MisplacedMarker(code, markerAt);
        unsigned char lengthBytes[2];
        if (!file.Read(at, lengthBytes, 2))
            return SegmentPastTheEnd;
        const unsigned length = BigEndian16(lengthBytes);
        if (length < 2 || length > size - at)
            return SegmentPastTheEnd;
        if (IsFrameHeader(code)) {
            if (frame)
                return "it is damaged (it has a second frame header)";
            frame.emplace();
            if (auto problem = ReadFrame(at, length, code, file, *frame))
                return problem;
        } else if (code == DefineRestartInterval) {
            unsigned char interval[2];
            if (length != 4 || !file.Read(at + 2, interval, 2))
                return "it is damaged (its restart interval is not 2 bytes long)";
            restartInterval = BigEndian16(interval);
        } else if (code == StartOfScan) {
            const int scanComponents = file.At(at + 2);
            if (scanComponents < 1 || static_cast<unsigned>(scanComponents) > MaxScanComponents ||
                static_cast<unsigned>(scanComponents) > frame->components ||
                length != 6 + 2 * static_cast<unsigned>(scanComponents))
                return "it is damaged (its scan header is too short or too long)";
            if (++scans == 1) {
                // A picture in many scans is held whole as coefficients until its last scan has come.
                oneScan = !frame->progressive && static_cast<unsigned>(scanComponents) == frame->components;
                if (auto problem = DecodingProblem(*frame, oneScan ? 0 : CoefficientBytes(*frame),
                                                   readIntoMemory ? size : 0))
                    return problem;
            } else if (oneScan) {
                return "it is damaged (a second scan follows the one that holds the whole picture)";
            }
            if (scans > MaxJpegScans)
                return "it comes in more than " + std::to_string(MaxJpegScans) +
                       " scans, more than any encoder writes, each of which a decoder walks whole";
            if (auto problem = ScanProblem(at, length, scans, *frame, file, progression))
                return problem;
            const ImageDataEnd end = WalkImageData(file, at + length, restartInterval);
            if (end.problem)
                return end.problem;
            at = end.at;
            continue;
        }
        at += length;
    }
    if (taken != nullptr)
        *taken = {frame->width, frame->height, frame->progressive, scans};
    return std::nullopt;
}

std::optional<std::string> JpegProblem(std::string_view bytes, bool readIntoMemory, JpegFrame* frame) {
    return JpegProblem(
        bytes.size(),
        [bytes](std::uint64_t offset, unsigned char* into, std::size_t count) {
            if (offset > bytes.size() || count > bytes.size() - offset)
                return false;
            std::memcpy(into, bytes.data() + offset, count);
            return true;
        },
        readIntoMemory, frame);
}

} // namespace veltrano::services
