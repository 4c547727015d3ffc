/*
 * Declares two test models whose FromJson and ToJson pass the JSON object to each property in
 * field order; the string given to each property is its JSON key. Inner also serves as the nested
 * object and as an array element inside AllKinds, so one AllKinds covers every property kind, an
 * object property and both kinds of array.
 */
#pragma once

#include "json/ArrayProperty.hpp"
#include "json/BaseObject.hpp"
#include "json/ModelCost.hpp"
#include "json/Property.hpp"

// Small models that use every property kind, for the framework's tests and its fuzz target.
namespace testmodels {

using namespace zorvane::json;

// The smallest object model: two optional values, used both nested and as an array element.
struct Inner final : BaseObject {
    Property<GS::UniString> name{"Name"};
    Property<double> size{"Size"};

    void FromJson(const JsonValue& object) override {
        name.FromJson(object);
        size.FromJson(object);
    }
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override {
        name.ToJson(object, allocator, writeNulls);
        size.ToJson(object, allocator, writeNulls);
    }
};

// ArrayElements names the element types of its two array properties. A field left out of FromJson
// or ToJson is neither read nor written, and the call order in ToJson sets the member order of the
// output, e.g. Int before Text before Strings.
struct AllKinds final : BaseObject {
    using ArrayElements = ElementModels<Inner, GS::UniString>;

    Property<short> shortValue{"Short"};
    Int32Property int32Value{"Int32"};
    Property<int> intValue{"Int"};
    Property<double> number{"Number"};
    Property<bool> flag{"Flag"};
    Property<GS::UniString> text{"Text"};
    Property<GS::Guid> guid{"Guid"};
    DateTimeProperty time{"Time"};
    Property<Inner> nested{"Nested"};
    ArrayProperty<Inner> objects{"Objects"};
    ArrayProperty<GS::UniString> strings{"Strings"};

    void FromJson(const JsonValue& object) override {
        shortValue.FromJson(object);
        int32Value.FromJson(object);
        intValue.FromJson(object);
        number.FromJson(object);
        flag.FromJson(object);
        text.FromJson(object);
        guid.FromJson(object);
        time.FromJson(object);
        nested.FromJson(object);
        objects.FromJson(object);
        strings.FromJson(object);
    }
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override {
        shortValue.ToJson(object, allocator, writeNulls);
        int32Value.ToJson(object, allocator, writeNulls);
        intValue.ToJson(object, allocator, writeNulls);
        number.ToJson(object, allocator, writeNulls);
        flag.ToJson(object, allocator, writeNulls);
        text.ToJson(object, allocator, writeNulls);
        guid.ToJson(object, allocator, writeNulls);
        time.ToJson(object, allocator, writeNulls);
        nested.ToJson(object, allocator, writeNulls);
        objects.ToJson(object, allocator, writeNulls);
        strings.ToJson(object, allocator, writeNulls);
    }
};

} // namespace testmodels
