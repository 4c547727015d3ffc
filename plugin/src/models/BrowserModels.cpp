/*
 * Maps the browser payload models to and from JSON. Each FromJson and its ToJson name the same
 * members in the same order through the shared property helpers, so whatever one direction writes,
 * the other reads back.
 */
#include "models/BrowserModels.hpp"

#include "json/ModelMapping.hpp"

using zorvane::json::JsonAllocator;
using zorvane::json::JsonValue;
using zorvane::json::ReadProperties;
using zorvane::json::WriteProperties;

namespace zorvane::models {

void Message::FromJson(const JsonValue& object) { ReadProperties(object, message, isError, msgType); }
// writeNulls passes straight through, so WriteProperties alone decides whether unset members
// appear as null.
void Message::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, message, isError, msgType);
}

} // namespace zorvane::models

namespace zorvane::browserCallbacks::model {

void ResizeRequest::FromJson(const JsonValue& object) { ReadProperties(object, x, y); }
void ResizeRequest::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, x, y);
}

// The two members are read independently, so either may be set without the other.
void UpdateResult::FromJson(const JsonValue& object) { ReadProperties(object, hasProducts, productsToReport); }
void UpdateResult::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, hasProducts, productsToReport);
}

} // namespace zorvane::browserCallbacks::model
