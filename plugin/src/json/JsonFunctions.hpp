#pragma once

#include "json/ArrayProperty.hpp"
#include "json/BaseObject.hpp"
#include "json/ModelCost.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "GSRoot/UniString.hpp"
#include "HostInterface/APIGuid.hpp"
#include "InputOutput/Location.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

// The only places where JSON text becomes models and models become JSON text. Nothing here reports errors:
// text that does not parse gives the default model, a missing file an empty optional; a caller that tells
// why a text was not read asks ParseOutcomeText and MalformedReason. A JSON text is UTF-8
// bytes: a text whose bytes are no valid UTF-8 (an overlong form, a surrogate or a code point past U+10FFFF
// written in UTF-8, a sequence cut short) or whose escapes name a lone surrogate ("\uD800" without a low
// one after it, "\uDC00" without a high one before it) does not parse.
namespace zorvane::json {

// What one JSON text may cost in memory. A text is read whole or not at all: a limit never drops a part of
// it. The cost is reckoned while the text is parsed, before the document holds it: the document's values
// and members, every string's bytes, the parser's stack, and what the models could make of it (for every
// element of an array the largest model that an array of the text's model makes, see ElementCost, and a
// text of four bytes a character for every string). A text whose cost would pass MaxDocumentCost is
// refused as soon as it does, whatever its length: texts of the real size of ours (metadata of a thousand
// articles of fifty technical values, answers of tens of thousands of items, settings of a thousand
// languages) cost a fraction of it, while the few megabytes that a package's metadata file may hold could
// otherwise become hundreds of megabytes of models.
// Containers nested deeper than MaxNestingDepth refuse the text as well: none of our documents nests more
// than a handful of levels.
inline constexpr std::size_t MaxDocumentCost = std::size_t{40} << 20; // 40 MiB
inline constexpr std::size_t MaxNestingDepth = 64;

// What the cost reckons for each part of a text (see MaxDocumentCost).
namespace cost {
// A value in the document, and a member's name beside its value.
inline constexpr std::size_t Value = 16;
inline constexpr std::size_t MemberName = 16;
// A text made of a string: four bytes a character, and the allocation's own bytes.
inline constexpr std::size_t TextBytesPerByte = 4;
inline constexpr std::size_t TextOverhead = 32;
// The parser's stack grows by half its size at a time and is copied when it does.
inline constexpr std::size_t StackFactor = 3;
} // namespace cost

// How reading a text ended.
enum class ParseOutcome {
    Read,      // the text is one JSON value, read whole
    Malformed, // the text is no JSON value (or more than one), or no valid UTF-8, or names a lone surrogate
    TooCostly, // refused: it would cost more than MaxDocumentCost
    TooDeep,   // refused: containers nested deeper than MaxNestingDepth
};

// Why a text was not read, for the user and the debug output; null for a text that was read.
const char* ParseOutcomeText(ParseOutcome outcome);

// Why bytes that Parse finds Malformed are no JSON text, in plain words with the byte where the reader
// stopped ("a text holds bytes that are not UTF-8 at byte 12"); nothing when they hold nothing but white
// space. Bytes are counted from 1, and `skipped` bytes that the caller passed over before `bytes` (a
// byte-order mark) are counted too. `value` names what the text holds, for "more text follows the
// settings" and "the text ends after byte 9, before the settings do". The text is read again to find
// where it breaks off, without building a document.
std::optional<std::string> MalformedReason(const char* bytes, std::size_t length, std::size_t skipped,
                                           const char* value);

namespace detail {
// Parses UTF-8 bytes to their whole length, whole or not at all: a text that does not parse (no valid UTF-8
// or a lone surrogate included), holds anything but white space after its root value (a zero byte
// included), or passes the cost or the nesting depth, leaves the root null and says why. `elementCost` is what each element of an array may become in the
// models the text is read into (ElementCost of the root model). The parser works iteratively, so deep
// nesting cannot exhaust the stack.
ParseOutcome Parse(rapidjson::Document& document, const char* bytes, std::size_t length, std::size_t elementCost);
// The compact text of a document, as text in the system code page.
GS::UniString Write(const rapidjson::Document& document);
// The same text's bytes, without the detour through text.
std::string WriteBytes(const rapidjson::Document& document);
// Parses the bytes of a file as Parse does (a file that cannot be read parses as no text); nothing, with
// the document untouched, when the file does not exist.
std::optional<ParseOutcome> ParseFile(rapidjson::Document& document, const IO::Location& location,
                                      std::size_t elementCost);
// Replaces the file with the text's UTF-8 bytes, whole or not at all (WriteFileWhole); false when it was not
// written, the old file then left as it was.
bool WriteFileText(const IO::Location& location, const GS::UniString& text);
} // namespace detail

template <typename T> T FromJsonString(const char* bytes, std::size_t length) {
    T model;
    rapidjson::Document document;
    detail::Parse(document, bytes, length, ElementCost<T>);
    if (document.IsObject())
        model.FromJson(document);
    return model;
}

// A text that ends at its first zero byte, for literals; text that came from outside has a length.
template <typename T> T FromJsonString(const char* bytes) {
    return FromJsonString<T>(bytes, bytes == nullptr ? 0 : std::char_traits<char>::length(bytes));
}

template <typename T> T FromJsonString(const std::string& bytes) {
    return FromJsonString<T>(bytes.data(), bytes.size());
}

template <typename T> T FromJson(const GS::UniString& text, GS::CharCode code) {
    const std::string bytes = text.ToCStr(code);
    return FromJsonString<T>(bytes.data(), bytes.size());
}

// Every element of an array root becomes one item, null elements included (as a model with nothing set).
// A text that is refused gives no items, as one that does not parse.
template <typename T>
GS::Array<T> ParseArray(const char* bytes, std::size_t length) {
    GS::Array<T> result;
    rapidjson::Document document;
    detail::Parse(document, bytes, length, RootArrayElementCost<T>);
    if (!document.IsArray())
        return result;
    const auto elements = document.GetArray();
    result.SetCapacity(elements.Size());
    for (const auto& element : elements) {
        T item;
        item.FromJson(element);
        result.Push(std::move(item));
    }
    return result;
}

// A text that ends at its first zero byte, for literals; text that came from outside has a length.
template <typename T> GS::Array<T> ParseArray(const char* bytes) {
    return ParseArray<T>(bytes, bytes == nullptr ? 0 : std::char_traits<char>::length(bytes));
}

template <typename T> GS::Array<T> ParseArray(const std::string& bytes) {
    return ParseArray<T>(bytes.data(), bytes.size());
}

namespace detail {
// The model as a JSON object, its unset properties left out when skipUnset says so.
template <typename T> rapidjson::Document ModelDocument(const T& model, bool skipUnset) {
    rapidjson::Document document;
    document.SetObject();
    model.ToJson(document, document.GetAllocator(), !skipUnset);
    return document;
}
} // namespace detail

template <typename T> GS::UniString ToJsonString(const T& model, bool skipUnset) {
    return detail::Write(detail::ModelDocument(model, skipUnset));
}

// ToJsonString's text as UTF-8 bytes, for writers that store bytes: a text holds four bytes a character.
template <typename T> std::string ToJsonBytes(const T& model, bool skipUnset) {
    return detail::WriteBytes(detail::ModelDocument(model, skipUnset));
}

GS::UniString ToJsonString(GS::Array<API_Guid> guids);

// The file's bytes are parsed as they are: turned into text and back in any of our character codes, every
// byte comes back unchanged, and a text would hold each byte in four.
template <typename T> std::optional<T> ReadJsonFile(const IO::Location& location, GS::CharCode) {
    rapidjson::Document document;
    if (!detail::ParseFile(document, location, ElementCost<T>).has_value())
        return std::nullopt;
    T model;
    if (document.IsObject())
        model.FromJson(document);
    return model;
}

template <typename T> bool WriteJsonFile(const IO::Location& location, const T& model) {
    return detail::WriteFileText(location, ToJsonString<T>(model, true));
}

} // namespace zorvane::json
