#pragma once

#include "json/ArrayProperty.hpp"
#include "json/BaseObject.hpp"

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
// text that does not parse gives the default model, a missing file an empty optional.
namespace zorvane::json {

// What one JSON text may make the readers hold. A model costs a few hundred bytes while its element in the
// text may take two ("0,"), and arrays inside array elements multiply past any cap of a single array; so
// all arrays of a text together take at most DocumentElementBudget elements, a number in proportion to
// the text's length (with room for the few thousand that any real document of ours holds), which keeps a
// text's models within a small multiple of its size. Elements past the budget are not read, as elements
// past MaxArrayElements are not. Containers nested deeper than MaxNestingDepth are read as null: none of
// our documents nests more than a handful of levels.
inline constexpr std::size_t MinDocumentElements = 4096;
inline constexpr std::size_t TextBytesPerElement = 64;
inline constexpr std::size_t MaxNestingDepth = 64;

constexpr std::size_t DocumentElementBudget(std::size_t textBytes) {
    return textBytes / TextBytesPerElement > MinDocumentElements ? textBytes / TextBytesPerElement
                                                                 : MinDocumentElements;
}

namespace detail {
// Parses UTF-8 bytes, up to the first zero byte or the length, within the document's element budget and
// nesting depth. The parser works iteratively, so deep nesting cannot exhaust the stack; it accepts exactly
// one root value. A text that does not parse leaves the root null.
void Parse(rapidjson::Document& document, const char* bytes);
void Parse(rapidjson::Document& document, const char* bytes, std::size_t length);
// The compact text of a document, as text in the system code page.
GS::UniString Write(const rapidjson::Document& document);
// The same text's bytes, without the detour through text.
std::string WriteBytes(const rapidjson::Document& document);
// Parses the bytes of a file as Parse does (a file that cannot be read parses as no text); false, with the
// document untouched, when the file does not exist.
bool ParseFile(rapidjson::Document& document, const IO::Location& location);
// Replaces the file with the text's UTF-8 bytes, whole or not at all (WriteFileWhole); false when it was not
// written, the old file then left as it was.
bool WriteFileText(const IO::Location& location, const GS::UniString& text);
} // namespace detail

template <typename T> T FromJsonString(const char* bytes, std::size_t length) {
    T model;
    rapidjson::Document document;
    detail::Parse(document, bytes, length);
    if (document.IsObject())
        model.FromJson(document);
    return model;
}

template <typename T> T FromJsonString(const char* bytes) {
    return FromJsonString<T>(bytes, bytes == nullptr ? 0 : std::char_traits<char>::length(bytes));
}

template <typename T> T FromJson(const GS::UniString& text, GS::CharCode code) {
    const std::string bytes = text.ToCStr(code);
    return FromJsonString<T>(bytes.data(), bytes.size());
}

// Every element of an array root becomes one item, null elements included (as a model with nothing set),
// up to MaxArrayElements items; further elements are not read.
template <typename T> GS::Array<T> ParseArray(const char* bytes) {
    GS::Array<T> result;
    rapidjson::Document document;
    detail::Parse(document, bytes);
    if (!document.IsArray())
        return result;
    const auto elements = document.GetArray();
    result.SetCapacity(std::min<USize>(elements.Size(), MaxArrayElements));
    for (const auto& element : elements) {
        if (result.GetSize() >= MaxArrayElements)
            break;
        T item;
        item.FromJson(element);
        result.Push(std::move(item));
    }
    return result;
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
    if (!detail::ParseFile(document, location))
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
