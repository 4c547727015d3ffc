/*
 * Maps each relay message to JSON and back by handing its properties to the shared readers and
 * writers, listed in the same order in both directions.
 */
#include "network/RelayMessages.hpp"

#include "json/ModelMapping.hpp"

using zorvane::json::ReadProperties;
using zorvane::json::WriteProperties;

namespace veltrano::websockets {

void Registration::FromJson(const JsonValue& object) {
    ReadProperties(object, Success, AppId);
}
void Registration::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, Success, AppId);
}

void TextureResult::FromJson(const JsonValue& object) {
    ReadProperties(object, Success, Message);
}
void TextureResult::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, Success, Message);
}

} // namespace veltrano::websockets
