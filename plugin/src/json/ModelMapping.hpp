#pragma once

#include "json/BaseObject.hpp"

// A model's two operations visit its properties in one mapping order; these run the readers, respectively
// the writers, of the properties given, in the order given.
namespace zorvane::json {

template <typename... Properties>
void ReadProperties(const JsonValue& object, Properties&... properties) {
    (properties.FromJson(object), ...);
}

template <typename... Properties>
void WriteProperties(JsonValue& object, JsonAllocator& allocator, bool writeNulls, const Properties&... properties) {
    (properties.ToJson(object, allocator, writeNulls), ...);
}

} // namespace zorvane::json
