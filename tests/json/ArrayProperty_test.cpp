#include "json/AllKindsModel.hpp"
#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

using testmodels::AllKinds;
using testmodels::Inner;
using zorvane::json::FromJsonString;

namespace {
std::vector<std::string> Names(const AllKinds& model) {
    std::vector<std::string> names;
    for (const auto& item : model.objects.items)
        names.push_back(item.name.value ? item.name.value->ToCStr() : "-");
    return names;
}
} // namespace

TEST(ArrayProperty, ReadsEveryCaseInsensitiveMemberOnceTheExactKeyHoldsAnArray) {
    struct Case {
        const char* json;
        std::vector<std::string> names;
    } cases[] = {
        // the exact key once, the other case once more (two elements, then a null): three items in document
        // order
        {R"({"objects":[{"Name":"a"},{"Name":"b"},null],"Objects":[{"Name":"c"}]})", {"a", "b", "c"}},
        {R"({"Objects":[{"Name":"a"}],"Objects":[{"Name":"b"}]})", {"a", "b"}},
        // non-object elements give default items; a matching member that is not an array adds nothing
        {R"({"Objects":[1,"x"],"OBJECTS":7})", {"-", "-"}},
        // the key only in another case, or the exact key holding null or an object: the items stay
        {R"({"objects":[{"Name":"z"}]})", {"old"}},
        {R"({"Objects":null})", {"old"}},
        {R"({"Objects":{"Name":"z"}})", {"old"}},
    };
    for (const auto& c : cases) {
        AllKinds model;
        Inner old;
        old.name.Set("old");
        model.objects.Set({old});
        rapidjson::Document document;
        document.Parse(c.json);
        model.FromJson(document);
        EXPECT_EQ(Names(model), c.names) << c.json;
    }
}

TEST(ArrayProperty, TakesEveryElementOfAllItsMembers) {
    // Most of the elements under the exact key, the rest under another case: past any cap a single array
    // once had.
    const USize first = 70000;
    std::string text = R"({"Objects":[)";
    for (USize i = 0; i < first; ++i)
        text += i == 0 ? "{}" : ",{}";
    text += R"(],"objects":[{"Name":"a"},{"Name":"b"},{"Name":"c"}],"Strings":[)";
    for (USize i = 0; i < 1000; ++i)
        text += i == 0 ? R"("s")" : R"(,"s")";
    text += R"(]})";
    const auto model = FromJsonString<AllKinds>(text.c_str());
    ASSERT_EQ(model.objects.items.GetSize(), first + 3);
    EXPECT_EQ(*model.objects.items.GetLast().name.value, "c");
    EXPECT_EQ(model.strings.items.GetSize(), 1000u);
}

TEST(ArrayProperty, StringArraysTakeOnlyStrings) {
    const auto model = FromJsonString<AllKinds>(R"({"Strings":["a",null,2,{},"b\u00e9"]})");
    ASSERT_EQ(model.strings.items.GetSize(), 2u);
    EXPECT_EQ(model.strings.items[1].ToCStr(), "b\xC3\xA9");
}

TEST(ArrayProperty, FactoryVariantHandsEveryNonNullElementOver) {
    AllKinds model;
    rapidjson::Document document;
    document.Parse(R"({"Objects":[1,null,{"Name":"x"}],"objects":["y"]})");
    int calls = 0;
    model.objects.FromJson(document, [&calls](const zorvane::json::JsonValue* element) {
        ++calls;
        Inner item;
        item.name.Set(element->IsObject() ? "object" : "other");
        return item;
    });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"other", "object", "other"}));
}

TEST(ArrayProperty, FindFirstReturnsACopyOfTheFirstMatch) {
    AllKinds model;
    int calls = 0;
    EXPECT_EQ(model.objects.FindFirst([&calls](Inner*) { return ++calls > 0; }), nullptr);
    EXPECT_EQ(calls, 0);

    Inner a, b, c;
    a.name.Set("a"), b.name.Set("b"), c.name.Set("b");
    c.size.Set(3);
    model.objects.Set({a, b, c});
    auto found = model.objects.FindFirst([](Inner* item) { return item->name.value == GS::UniString("b"); });
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->size.value.has_value());
    EXPECT_EQ(model.objects.FindFirst([](Inner* item) { return item->name.value == GS::UniString("q"); }), nullptr);
}
