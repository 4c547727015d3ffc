#pragma once

#include "json/ArrayProperty.hpp"
#include "json/BaseObject.hpp"
#include "json/ModelCost.hpp"
#include "json/Property.hpp"

// The payloads that travel between the add-on and the web pages in its browser windows.
namespace zorvane::models {

// The message a page fetches after an import: its text, whether it reports a failure, and its kind.
class Message final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<GS::UniString> message{"message"};
    zorvane::json::Property<bool> isError{"isError"};
    zorvane::json::Property<GS::UniString> msgType{"msgType"};

    void FromJson(const zorvane::json::JsonValue& object) override;
    void ToJson(zorvane::json::JsonValue& object, zorvane::json::JsonAllocator& allocator,
                bool writeNulls) const override;
};

} // namespace zorvane::models

namespace zorvane::browserCallbacks::model {

// The client size a page asks its window for.
class ResizeRequest final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<short> x{"x"};
    zorvane::json::Property<short> y{"y"};

    void FromJson(const zorvane::json::JsonValue& object) override;
    void ToJson(zorvane::json::JsonValue& object, zorvane::json::JsonAllocator& allocator,
                bool writeNulls) const override;
};

// The answer of the page's validation call: whether the validation produced a list at all, and the names of
// the building materials whose textures were withdrawn.
class UpdateResult final : public zorvane::json::BaseObject {
public:
    using ArrayElements = zorvane::json::ElementModels<GS::UniString>;

    zorvane::json::Property<bool> hasProducts{"hasProducts"};
    zorvane::json::ArrayProperty<GS::UniString> productsToReport{"productsToReport"};

    void FromJson(const zorvane::json::JsonValue& object) override;
    void ToJson(zorvane::json::JsonValue& object, zorvane::json::JsonAllocator& allocator,
                bool writeNulls) const override;
};

} // namespace zorvane::browserCallbacks::model
