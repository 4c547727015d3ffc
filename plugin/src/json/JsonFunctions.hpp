#pragma once

#include "json/ArrayProperty.hpp"
#include "json/BaseObject.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "GSRoot/UniString.hpp"
#include "HostInterface/APIGuid.hpp"
#include "InputOutput/Location.hpp"

#include <optional>
#include <utility>

// The only places where JSON text becomes models and models become JSON text. Nothing here reports errors:
// text that does not parse gives the default model, a missing file an empty optional.
namespace zorvane::json {

namespace detail {
// Parses zero-terminated UTF-8 bytes. The parser works iteratively, so deep nesting cannot exhaust the
// stack; it accepts exactly one root value.
void Parse(rapidjson::Document& document, const char* bytes);
// The compact text of a document, as text in the system code page.
GS::UniString Write(const rapidjson::Document& document);
// The bytes of a file, as text in the system code page; null when the file does not exist.
std::optional<GS::UniString> ReadFileText(const IO::Location& location);
bool WriteFileText(const IO::Location& location, const GS::UniString& text);
} // namespace detail

template <typename T>
T FromJsonString(const char* bytes) {
    T model;
    rapidjson::Document document;
    detail::Parse(document, bytes);
    if (document.IsObject())
        model.FromJson(document);
    return model;
}

template <typename T>
T FromJson(const GS::UniString& text, GS::CharCode code) {
    const std::string bytes = text.ToCStr(code);
    return FromJsonString<T>(bytes.c_str());
}

// Every element of an array root becomes one item, null elements included (as a model with nothing set),
// up to MaxArrayElements items; further elements are not read.
template <typename T>
GS::Array<T> ParseArray(const char* bytes) {
    GS::Array<T> result;
    rapidjson::Document document;
    detail::Parse(document, bytes);
    if (!document.IsArray())
        return result;
    for (const auto& element : document.GetArray()) {
        if (result.GetSize() >= MaxArrayElements)
            break;
        T item;
        item.FromJson(element);
        result.Push(std::move(item));
    }
    return result;
}

template <typename T>
GS::UniString ToJsonString(T model, bool skipUnset) {
    rapidjson::Document document;
    document.SetObject();
    model.ToJson(document, document.GetAllocator(), !skipUnset);
    return detail::Write(document);
}

GS::UniString ToJsonString(GS::Array<API_Guid> guids);

template <typename T>
std::optional<T> ReadJsonFile(const IO::Location& location, GS::CharCode code) {
    const std::optional<GS::UniString> text = detail::ReadFileText(location);
    if (!text.has_value())
        return std::nullopt;
    return FromJson<T>(*text, code);
}

template <typename T>
bool WriteJsonFile(const IO::Location& location, const T& model) {
    return detail::WriteFileText(location, ToJsonString<T>(model, true));
}

} // namespace zorvane::json
