/*
 * Tests how the AllKinds test model reads and writes JSON; it has one member per property kind:
 * short, 32-bit and plain int, number, flag, text, GUID, date-time, nested model, and arrays of
 * objects and of strings. Each test reads text with FromJsonString, or lays a parsed rapidjson
 * document over a model already read with FromJson, then compares what ToJsonString writes.
 * Together the cases fix key matching, member order on write, the handling of nulls and wrong
 * types, integer wrap-around and the accepted date-time forms.
 */
#include "json/AllKindsModel.hpp"
#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

#include <limits>

using testmodels::AllKinds;
using zorvane::json::FromJsonString;
using zorvane::json::ToJsonString;

namespace {
// Returns the written model as a std::string; with skipUnset true unset members are left out, with
// false they are written as null.
std::string Json(const AllKinds& model, bool skipUnset = true) { return ToJsonString(model, skipUnset).ToCStr(); }

// Builds the expected GSTime through TIGetGSTime itself, so expectations use the library's own
// conversion; a failed conversion fails the test and returns 0.
GSTime TimeOf(UInt16 y, UInt16 mo, UInt16 d, UInt16 h, UInt16 mi, UInt16 s) {
    GSTimeRecord record{y, mo, 0, d, h, mi, s, 0};
    GSTime time = 0;
    EXPECT_EQ(TIGetGSTime(&record, &time, 0), NoError);
    return time;
}
} // namespace

TEST(Property, ReadsEveryKindAndWritesItBackInMappingOrder) {
    const char* input = R"({"Strings":["a",1,null,"b"],"Objects":[{"name":"x","size":2}],"nested":{"NAME":"n"},)"
                        R"("Time":"2024-05-06T07:08:09Z","Guid":"{0123abcd-0000-4000-8000-00000000000f}",)"
                        R"("text":"Belgi\u00eb","flag":true,"number":3,"int":-7,"int32":12,"short":5,"extra":1})";
    const auto model = FromJsonString<AllKinds>(input);
    EXPECT_EQ(Json(model),
              "{\"Short\":5,\"Int32\":12,\"Int\":-7,\"Number\":3.0,\"Flag\":true,\"Text\":\"Belgi\xC3\xAB\","
              R"("Guid":"0123ABCD-0000-4000-8000-00000000000F","Time":"2024-05-06T07:08:09Z",)"
              R"("Nested":{"Name":"n"},"Objects":[{"Name":"x","Size":2.0}],"Strings":["a","b"]})");
    // The stored text holds the decoded UTF-8 bytes, not the escape sequence.
    EXPECT_EQ(model.text.value->ToCStr(), "Belgi\xC3\xAB");
}

// With skipUnset false every unset scalar is written as null, while the two arrays are written as
// [] rather than null.
TEST(Property, WritesNullsOnlyWhenAsked) {
    const AllKinds empty;
    EXPECT_EQ(Json(empty, true), "{}");
    EXPECT_EQ(Json(empty, false), R"({"Short":null,"Int32":null,"Int":null,"Number":null,"Flag":null,"Text":null,)"
                                  R"("Guid":null,"Time":null,"Nested":null,"Objects":[],"Strings":[]})");

    // A nested model that is set but empty writes as {} when skipping, and lists its own members
    // as null when not.
    AllKinds withNested;
    withNested.nested.value = testmodels::Inner();
    EXPECT_EQ(Json(withNested, true), R"({"Nested":{}})");
    EXPECT_EQ(Json(withNested, false).find(R"("Nested":{"Name":null,"Size":null})") != std::string::npos, true);
}

TEST(Property, KeyMatchingTakesTheFirstMemberEqualIgnoringCase) {
    // The text kind takes the first case-insensitive match even when a later member matches exactly.
    EXPECT_EQ(FromJsonString<AllKinds>(R"({"text":"first","Text":"exact"})").text.value->ToCStr(), "first");
    // GUID and date-time match the key exactly only.
    const auto model = FromJsonString<AllKinds>(
        R"({"guid":"0123ABCD-0000-4000-8000-00000000000F","time":"2024-05-06T07:08:09Z"})");
    EXPECT_FALSE(model.guid.value.has_value());
    EXPECT_FALSE(model.time.value.has_value());
    // A key written twice exactly: the first member wins for every scalar kind.
    const auto twice = FromJsonString<AllKinds>(R"({"Int":1,"Int":2,"Time":"2024-01-01T00:00:00Z",)"
                                                R"("Time":"2025-01-01T00:00:00Z","Nested":{"Name":"a"},"Nested":{"Name":"b"}})");
    EXPECT_EQ(*twice.intValue.value, 1);
    EXPECT_EQ(*twice.time.value, TimeOf(2024, 1, 1, 0, 0, 0));
    EXPECT_EQ(twice.nested.value->name.value->ToCStr(), "a");
}

// Each case lays an overlay on a freshly read copy of filled and compares the result with before.
// Nulls, wrong JSON types, fractions or out-of-range numbers for integers, and unreadable
// date-times all keep the earlier values; only a null Text clears its member.
TEST(Property, NullsAndWrongTypesLeaveValuesAlone) {
    const char* filled = R"({"Short":1,"Int32":2,"Int":3,"Number":4.5,"Flag":true,"Text":"t",)"
                         R"("Guid":"0123ABCD-0000-4000-8000-00000000000F","Time":"2024-05-06T07:08:09Z","Nested":{"Name":"n"}})";
    const std::string before = Json(FromJsonString<AllKinds>(filled));

    struct Case {
        const char* overlay;
        const char* expectedChange; // what differs from `before`, or nullptr for no change
    } cases[] = {
        {R"({"Short":null,"Int32":null,"Int":null,"Number":null,"Flag":null,"Guid":null,"Time":null,"Nested":null})", nullptr},
        {R"({"Short":"1","Int32":[],"Int":{},"Number":"4","Guid":5,"Time":6,"Text":7})", nullptr},
        {R"({"Short":1.5,"Int32":4294967296,"Int":2.5,"Number":true})", nullptr},
        {R"({"Time":"2024-05-06"})", nullptr},
        {R"({"Time":"2024-13-06T07:08:09Z"})", nullptr},
        {R"({"Time":"2024-05-0xT07:08:09Z"})", nullptr},
        {R"({"Text":null})", R"("Text")"},
    };
    for (const auto& c : cases) {
        auto model = FromJsonString<AllKinds>(filled);
        rapidjson::Document overlay;
        overlay.Parse(c.overlay);
        // FromJson on a model already holding values touches only what the overlay changes, so any
        // difference from before comes from the overlay.
        model.FromJson(overlay);
        if (c.expectedChange == nullptr) {
            EXPECT_EQ(Json(model), before) << c.overlay;
        } else {
            // For the Text case the key must be gone from the output and the member unset, not
            // just empty.
            EXPECT_EQ(Json(model).find(c.expectedChange), std::string::npos) << c.overlay;
            EXPECT_FALSE(model.text.value.has_value());
        }
    }
}

// Integers wrap into their kind: 32768 becomes -32768 as a Short; 4294967297 becomes 1 and
// 2147483648 becomes -2147483648 as an Int. Numbers are always written with a decimal point or
// exponent. A flag read from 1 or from the text "true" is set to false, not left unset.
TEST(Property, NumberConversions) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {R"({"Short":32768})", R"({"Short":-32768})"},
        {R"({"Short":-1})", R"({"Short":-1})"},
        {R"({"Int":4294967297})", R"({"Int":1})"},
        {R"({"Int":2147483648})", R"({"Int":-2147483648})"},
        {R"({"Int32":-5})", R"({"Int32":-5})"},
        {R"({"Number":3})", R"({"Number":3.0})"},
        {R"({"Number":0.1})", R"({"Number":0.1})"},
        {R"({"Number":-2.5e-7})", R"({"Number":-2.5e-7})"},
        {R"({"Flag":1})", R"({"Flag":false})"},
        {R"({"Flag":"true"})", R"({"Flag":false})"},
        {R"({"Flag":false})", R"({"Flag":false})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Json(FromJsonString<AllKinds>(c.input)), c.output) << c.input;
}

// Infinity, minus infinity and NaN are written as null even with skipUnset, while the set Int is
// written as usual.
TEST(Property, NonFiniteNumbersAreWrittenAsNull) {
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        AllKinds model;
        model.number.Set(bad);
        model.intValue.Set(1);
        EXPECT_EQ(Json(model), R"({"Int":1,"Number":null})");
    }
}

// Fractional seconds are accepted and dropped, the Z is optional, and '/', space and '-' are taken
// as separators. A date alone, a bad digit in the fraction, 30 February and an empty text are
// refused.
TEST(Property, DateTimeTexts) {
    struct Case {
        const char* text;
        bool read;
        GSTime expected;
    } cases[] = {
        {"2024-05-06T07:08:09Z", true, TimeOf(2024, 5, 6, 7, 8, 9)},
        {"2024-05-06T07:08:09.123Z", true, TimeOf(2024, 5, 6, 7, 8, 9)},
        {"2024-05-06T07:08:09.1234", true, TimeOf(2024, 5, 6, 7, 8, 9)},
        {"2024/05/06 07-08-09", true, TimeOf(2024, 5, 6, 7, 8, 9)},
        {"2099-12-31T23:59:59Z", true, TimeOf(2099, 12, 31, 23, 59, 59)},
        {"2024-05-06", false, 0},
        {"2024-05-06T07:08:09.12xZ", false, 0},
        {"2024-02-30T00:00:00Z", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // Wraps the case's text as the Time member of a one-member document.
        const std::string json = std::string(R"({"Time":")") + c.text + "\"}";
        const auto model = FromJsonString<AllKinds>(json.c_str());
        ASSERT_EQ(model.time.value.has_value(), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(*model.time.value, c.expected) << c.text;
            // What is written reads back as the same time.
            const auto again = FromJsonString<AllKinds>(Json(model).c_str());
            EXPECT_EQ(*again.time.value, c.expected);
        }
    }
    // Milliseconds are read too: a field that is not a number refuses the whole text.
    AllKinds model;
    // Writing uses the form with T and Z and no fraction, as the round trip above relies on.
    model.time.Set(TimeOf(2030, 1, 2, 3, 4, 5));
    EXPECT_EQ(Json(model), R"({"Time":"2030-01-02T03:04:05Z"})");
}

// The overlay's nested object replaces the whole nested model, so the Name read before is lost and
// Size 2 reads as the number 2.0.
TEST(Property, NestedModelIsReplacedWhole) {
    auto model = FromJsonString<AllKinds>(R"({"Nested":{"Name":"n","Size":1}})");
    rapidjson::Document overlay;
    overlay.Parse(R"({"Nested":{"Size":2}})");
    model.FromJson(overlay);
    EXPECT_FALSE(model.nested.value->name.value.has_value());
    EXPECT_EQ(*model.nested.value->size.value, 2.0);
    // A nested member that is not an object leaves a default model.
    EXPECT_EQ(Json(FromJsonString<AllKinds>(R"({"Nested":[1,2]})")), R"({"Nested":{}})");
}
