#pragma once

#include "json/BaseObject.hpp"
#include "json/Property.hpp"

// The two messages the add-on sends to the maker's relay. Both are written with unset values left out.
namespace veltrano::websockets {

using zorvane::json::JsonAllocator;
using zorvane::json::JsonValue;

// The answer to the relay's first message: the app id it handed out, taken, with "Success" true. Mapped in
// the order Success, AppId.
class Registration final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<GS::Guid> AppId{"AppId"};
    zorvane::json::Property<bool> Success{"Success"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// The answer to each pushed download address: whether the add-on took it. Message is never set. Mapped in
// the order Success, Message.
class TextureResult final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<bool> Success{"Success"};
    zorvane::json::Property<GS::UniString> Message{"Message"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

} // namespace veltrano::websockets
