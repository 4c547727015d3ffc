#pragma once

#include <rapidjson/document.h>

namespace zorvane::json {

using JsonValue = rapidjson::Value;
using JsonAllocator = rapidjson::MemoryPoolAllocator<>;

// Base of every JSON-mapped model. A model reads its keys from a JSON object and adds its members to one, in
// one fixed mapping order. Models are final value types, destroyed as their own type, never through this
// base.
class BaseObject {
public:
    virtual void FromJson(const JsonValue& object) = 0;
    virtual void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const = 0;

protected:
    BaseObject() = default;
    BaseObject(const BaseObject&) = default;
    BaseObject(BaseObject&&) noexcept = default;
    BaseObject& operator=(const BaseObject&) = default;
    BaseObject& operator=(BaseObject&&) noexcept = default;
    ~BaseObject() = default;
};

} // namespace zorvane::json
