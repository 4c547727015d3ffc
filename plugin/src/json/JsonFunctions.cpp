#include "json/JsonFunctions.hpp"

#include "services/FileLocation.hpp"
#include "json/JsonMembers.hpp"

#include "InputOutput/File.hpp"
#include "InputOutput/FileSystem.hpp"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace zorvane::json {

namespace {

using rapidjson::SizeType;

// How a text is read: iteratively, so that deep nesting cannot exhaust the stack. Parse checks the text's
// bytes as UTF-8 before, and MalformedReason has the reader check them as it goes, to find where they fail.
constexpr unsigned ReadFlags = rapidjson::kParseIterativeFlag;
constexpr unsigned CheckingFlags = ReadFlags | rapidjson::kParseValidateEncodingFlag;

// Whether the bytes are valid UTF-8: no overlong form, no surrogate or code point past U+10FFFF, no
// sequence cut short. Only strings may hold bytes past ASCII in a JSON text, so a text whose bytes are
// valid holds strings of valid UTF-8 and nothing else the validating reader would refuse. Runs of ASCII
// are passed over eight bytes at a time.
bool IsUtf8(const char* bytes, std::size_t length) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = at + length;
    while (at < end) {
        if (end - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The sequence's length, and the range its second byte must lie in.
        std::ptrdiff_t size = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            size = 3;
            low = lead == 0xE0 ? 0xA0 : low;   // no overlong form
            high = lead == 0xED ? 0x9F : high; // no surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            size = 4;
            low = lead == 0xF0 ? 0x90 : low;   // no overlong form
            high = lead == 0xF4 ? 0x8F : high; // nothing past U+10FFFF
        } else {
            return false;
        }
        if (end - at < size || at[1] < low || at[1] > high)
            return false;
        for (std::ptrdiff_t i = 2; i < size; ++i)
            if ((at[i] & 0xC0) != 0x80)
                return false;
        at += size;
    }
    return true;
}

// Whether a string, as the reader decoded it, holds a surrogate. The reader refuses raw bytes that are no
// valid UTF-8 and an escaped high surrogate without a low one after it, and writes an escaped pair as one
// four-byte character; but it writes an escaped low surrogate without a high one before it ("\uDC00") as
// the three bytes ED B0 80, which no UTF-8 text holds. Those are the only surrogates a string can hold.
bool HoldsSurrogate(const char* text, SizeType length) {
    const char* const end = text + length;
    for (const char* at = text; at < end;) {
        at = static_cast<const char*>(std::memchr(at, 0xED, static_cast<std::size_t>(end - at)));
        if (at == nullptr)
            return false;
        if (end - at > 1 && static_cast<unsigned char>(at[1]) >= 0xA0)
            return true;
        ++at;
    }
    return false;
}

// The value of the four hexadecimal digits at `digits`, which the reader has taken as such.
unsigned HexValue(const char* digits) {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = digits[i];
        const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                               : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                                      : static_cast<unsigned>(c - 'A' + 10);
        value = value * 16 + digit;
    }
    return value;
}

// Where the first escape of a lone low surrogate stands among the first `end` bytes of a text, which the
// reader took as JSON up to there; `end` when there is none.
std::size_t LoneSurrogateEscapeAt(const char* bytes, std::size_t end) {
    bool inString = false;
    for (std::size_t at = 0; at < end; ++at) {
        const char c = bytes[at];
        if (!inString || c == '"') {
            inString = c == '"' && !inString;
            continue;
        }
        if (c != '\\')
            continue;
        if (at + 6 > end || bytes[at + 1] != 'u') {
            ++at; // the escaped character
            continue;
        }
        const unsigned unit = HexValue(bytes + at + 2);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return at;
        // A high surrogate is followed by its low one, as the reader made sure.
        at += unit >= 0xD800 && unit <= 0xDBFF ? 11 : 5;
    }
    return end;
}

// A handler that builds nothing and refuses a string that holds a surrogate, as the documents' handler
// does: the reader then finds the same fault at the same place.
struct TextCheck : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TextCheck> {
    bool String(const char* text, SizeType length, bool) { return !HoldsSurrogate(text, length); }
    bool Key(const char* text, SizeType length, bool) { return !HoldsSurrogate(text, length); }
};

// What the JSON reader stopped at, in our own words.
const char* ParseProblem(rapidjson::ParseErrorCode code) {
    switch (code) {
    case rapidjson::kParseErrorValueInvalid:
    case rapidjson::kParseErrorDocumentEmpty:
        return "an unexpected character";
    case rapidjson::kParseErrorObjectMissName:
        return "a member has no name";
    case rapidjson::kParseErrorObjectMissColon:
        return "a colon is missing";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
        return "a comma or a closing brace is missing";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
        return "a comma or a closing bracket is missing";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
    case rapidjson::kParseErrorTermination: // only a string with a surrogate stops the reader
        return "a text holds a lone surrogate";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringEscapeInvalid:
        return "a text holds an invalid escape";
    case rapidjson::kParseErrorStringInvalidEncoding:
        return "a text holds bytes that are not UTF-8";
    case rapidjson::kParseErrorNumberTooBig:
        return "a number is too large";
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
        return "a number is malformed";
    default:
        return "the JSON text breaks off";
    }
}

// Stands between the reader and the document and reckons what the text costs (see MaxDocumentCost) as it
// goes: the reader stops at the first value that would pass the cost or the nesting depth, so a refused
// text never reaches the memory it would take.
class CostedHandler {
public:
    CostedHandler(rapidjson::Document& document, std::size_t elementCost)
        : document_(document), elementCost_(elementCost) {}

    ParseOutcome Refusal() const { return refusal_; }

    bool Null() {
        return Scalar(0) && document_.Null();
    }
    bool Bool(bool b) { return Scalar(0) && document_.Bool(b); }
    bool Int(int i) { return Scalar(0) && document_.Int(i); }
    bool Uint(unsigned u) { return Scalar(0) && document_.Uint(u); }
    bool Int64(std::int64_t i) { return Scalar(0) && document_.Int64(i); }
    bool Uint64(std::uint64_t u) { return Scalar(0) && document_.Uint64(u); }
    bool Double(double d) { return Scalar(0) && document_.Double(d); }
    bool RawNumber(const char* text, SizeType length, bool copy) {
        return Scalar(length + 1) && document_.RawNumber(text, length, copy);
    }
    bool String(const char* text, SizeType length, bool copy) {
        if (HoldsSurrogate(text, length))
            return Refuse(ParseOutcome::Malformed);
        // What a model may make of it: a text of four bytes a character.
        return Add(modelBytes_, cost::TextBytesPerByte * length + cost::TextOverhead) && Scalar(length + 1) &&
               document_.String(text, length, copy);
    }
    bool Key(const char* text, SizeType length, bool copy) {
        if (HoldsSurrogate(text, length))
            return Refuse(ParseOutcome::Malformed);
        ++open_.back().children;
        return Push(cost::MemberName) && Add(treeBytes_, cost::MemberName + length + 1) &&
               document_.Key(text, length, copy);
    }
    bool StartObject() { return Open(false) && document_.StartObject(); }
    bool StartArray() { return Open(true) && document_.StartArray(); }
    bool EndObject(SizeType members) {
        Close();
        return document_.EndObject(members);
    }
    bool EndArray(SizeType elements) {
        Close();
        return document_.EndArray(elements);
    }

private:
    struct Container {
        bool isArray;
        std::size_t children;
    };

    std::size_t Cost() const { return treeBytes_ + modelBytes_ + cost::StackFactor * peakStack_; }

    bool Refuse(ParseOutcome why) {
        refusal_ = why;
        return false;
    }

    bool Add(std::size_t& part, std::size_t bytes) {
        part += bytes;
        return Cost() <= MaxDocumentCost || Refuse(ParseOutcome::TooCostly);
    }

    // A value on the document's stack until its container ends.
    bool Push(std::size_t bytes) {
        stack_ += bytes;
        if (stack_ > peakStack_)
            peakStack_ = stack_;
        return Cost() <= MaxDocumentCost || Refuse(ParseOutcome::TooCostly);
    }

    // A value that starts now, with the bytes its own text takes in the document. The readers make a model
    // of every element of an array, whatever its type: as large as the largest the text's model makes.
    bool Scalar(std::size_t ownBytes) {
        if (!open_.empty() && open_.back().isArray) {
            ++open_.back().children;
            if (!Add(modelBytes_, elementCost_))
                return false;
        }
        return Push(cost::Value) && Add(treeBytes_, cost::Value + ownBytes);
    }

    bool Open(bool isArray) {
        if (open_.size() >= MaxNestingDepth)
            return Refuse(ParseOutcome::TooDeep);
        if (!Scalar(0))
            return false;
        open_.push_back(Container{isArray, 0});
        return true;
    }

    // The container's values leave the stack for the document's own memory, counted already.
    void Close() {
        const Container closed = open_.back();
        open_.pop_back();
        stack_ -= closed.children * (closed.isArray ? cost::Value : cost::Value + cost::MemberName);
    }

    rapidjson::Document& document_;
    const std::size_t elementCost_;
    std::vector<Container> open_;
    std::size_t treeBytes_ = 0;
    std::size_t modelBytes_ = 0;
    std::size_t stack_ = 0;
    std::size_t peakStack_ = 0;
    ParseOutcome refusal_ = ParseOutcome::Malformed;
};

} // namespace

const char* ParseOutcomeText(ParseOutcome outcome) {
    switch (outcome) {
    case ParseOutcome::Read:
        return nullptr;
    case ParseOutcome::Malformed:
        return "it is no JSON text";
    case ParseOutcome::TooCostly:
        return "reading it whole would take more memory than a JSON document may (40 MiB)";
    case ParseOutcome::TooDeep:
        return "it nests deeper than a JSON document may (64 levels)";
    }
    return "it cannot be read";
}

std::optional<std::string> MalformedReason(const char* bytes, std::size_t length, std::size_t skipped,
                                           const char* value) {
    if (bytes == nullptr)
        length = 0;
    rapidjson::MemoryStream input(length == 0 ? "" : bytes, length);
    TextCheck check;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<CheckingFlags>(input, check);
    const auto atByte = [skipped](std::size_t offset) { return " at byte " + std::to_string(offset + 1 + skipped); };
    // The reader takes a zero byte for the end of the text; the value then ends before the text does.
    if (!result.IsError())
        return std::string("more text follows ") + value + atByte(input.Tell());
    const std::size_t offset = result.Offset();
    if (result.Code() == rapidjson::kParseErrorDocumentEmpty && offset >= length)
        return std::nullopt;
    if (result.Code() == rapidjson::kParseErrorDocumentRootNotSingular)
        return std::string("more text follows ") + value + atByte(offset);
    // The reader finds a lone low surrogate only at the end of its string, after what follows it in the
    // string: the first fault of the text is the one told.
    const std::size_t end = std::min(offset, length);
    if (const std::size_t lone = LoneSurrogateEscapeAt(bytes, end); lone < end)
        return ParseProblem(rapidjson::kParseErrorTermination) + atByte(lone);
    // The reader stops at the end of the text when the text ends before the value does.
    if (offset >= length)
        return "the text ends after byte " + std::to_string(length + skipped) + ", before " + value + " do";
    const std::string_view rest(bytes + offset, length - offset);
    if (rest.starts_with("\xEF\xBB\xBF"))
        return "a byte-order mark" + atByte(offset);
    if (rest.starts_with("\xFF\xFE") || rest.starts_with("\xFE\xFF"))
        return "a UTF-16 byte-order mark" + atByte(offset);
    return ParseProblem(result.Code()) + atByte(offset);
}

namespace detail {

ParseOutcome Parse(rapidjson::Document& document, const char* bytes, std::size_t length, std::size_t elementCost) {
    document.SetNull();
    if (bytes == nullptr)
        length = 0;
    // The bytes are read as they are: a byte-order mark is no JSON.
    if (!IsUtf8(bytes, length))
        return ParseOutcome::Malformed;
    ParseOutcome outcome = ParseOutcome::Read;
    auto generate = [&](rapidjson::Document& handler) {
        rapidjson::MemoryStream input(length == 0 ? "" : bytes, length);
        CostedHandler costed(handler, elementCost);
        rapidjson::Reader reader;
        bool parsed = !reader.Parse<ReadFlags>(input, costed).IsError();
        if (!parsed)
            outcome = costed.Refusal();
        // The reader takes a zero byte for the end of the text, as in a zero-terminated one, so what follows
        // it would be dropped in silence: the text has ended, after its root value and white space, only
        // where its length ends.
        else if (input.Tell() != length) {
            outcome = ParseOutcome::Malformed;
            parsed = false;
        }
        return parsed;
    };
    document.Populate(generate);
    // A text that is not read whole is not read at all.
    if (outcome != ParseOutcome::Read)
        document.SetNull();
    return outcome;
}

GS::UniString Write(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return GS::UniString(buffer.GetString(), buffer.GetSize(), GS::CC_System);
}

std::string WriteBytes(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<ParseOutcome> ParseFile(rapidjson::Document& document, const IO::Location& location,
                                      std::size_t elementCost) {
    if (!LocationExists(location))
        return std::nullopt;
    GSHandle handle = ReadFileToHandle(location);
    if (handle == nullptr)
        return Parse(document, "", 0, elementCost);
    const ParseOutcome outcome =
        Parse(document, *handle, static_cast<std::size_t>(BMGetHandleSize(handle)), elementCost);
    BMKillHandle(&handle);
    return outcome;
}

bool WriteFileText(const IO::Location& location, const GS::UniString& text) {
    return !WriteFileWhole(location, text.ToCStr(GS::CC_UTF8)).has_value();
}

} // namespace detail

GS::UniString ToJsonString(GS::Array<API_Guid> guids) {
    rapidjson::Document document;
    document.SetArray();
    for (const API_Guid& guid : guids)
        document.PushBack(
            members::MakeString(APIGuid2GSGuid(guid).ToUniString(), GS::CC_UTF8, document.GetAllocator()),
            document.GetAllocator());
    return detail::Write(document);
}

} // namespace zorvane::json
