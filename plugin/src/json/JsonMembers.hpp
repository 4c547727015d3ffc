#pragma once

#include "json/BaseObject.hpp"

#include "GSRoot/Time.hpp"
#include "GSRoot/UniString.hpp"

#include <functional>
#include <optional>

// Member lookup and value conversions shared by the property readers and writers. A key is a static
// zero-terminated UTF-8 text (a literal in a model), compared with member names without being copied.
namespace zorvane::json::members {

// The first member whose name equals the key ignoring case, in document order; null when the value is not
// an object or no member matches.
const JsonValue* FindIgnoringCase(const JsonValue& object, const char* key);
// The first member named exactly like the key; null when the value is not an object or there is none.
const JsonValue* FindExact(const JsonValue& object, const char* key);
// Visits, in document order, every member whose name equals the key ignoring case.
void ForEachIgnoringCase(const JsonValue& object, const char* key,
                         const std::function<void(const JsonValue&)>& visit);

// Text of a JSON string's bytes.
GS::UniString StringText(const JsonValue& value, GS::CharCode code);
// A JSON string holding the text's bytes in the code, copied into the allocator.
JsonValue MakeString(const GS::UniString& text, GS::CharCode code, JsonAllocator& allocator);

// Adds a member at the end of the object; no check for an existing member of that name.
void AddMember(JsonValue& object, const char* key, JsonValue&& value, JsonAllocator& allocator);

// The date-time reader: "YYYY-MM-DDThh:mm:ss[.fff]Z" by character positions; empty when the text names no
// time.
std::optional<GSTime> ParseDateTime(const JsonValue& value);
GS::UniString FormatDateTime(GSTime time);

} // namespace zorvane::json::members
