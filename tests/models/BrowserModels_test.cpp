/*
 * Tests how the browser callback models Message, ResizeRequest and UpdateResult write JSON with
 * unset members skipped, and how ResizeRequest reads it.
 */
#include "models/BrowserModels.hpp"

#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

using zorvane::browserCallbacks::model::ResizeRequest;
using zorvane::browserCallbacks::model::UpdateResult;
using zorvane::json::FromJson;
using zorvane::json::ToJsonString;
using zorvane::models::Message;

namespace {
template <typename T>
std::string Json(const T& model) {
    // Converting as UTF-8 keeps non-ASCII characters, such as the en dash below, as raw bytes in
    // the expected strings.
    return ToJsonString(model, true).ToCStr(GS::CC_UTF8);
}
} // namespace

// The members come out as message, isError, msgType whatever order they were set in; an unset
// msgType is left out and a default Message writes {}.
TEST(Message, WritesMessageIsErrorAndMsgTypeInOrder) {
    Message failed;
    failed.msgType.Set("TEXTURE_DOWNLOAD");
    failed.isError.Set(true);
    failed.message.Set("Failed");
    EXPECT_EQ(Json(failed), R"({"message":"Failed","isError":true,"msgType":"TEXTURE_DOWNLOAD"})");

    Message imported;
    imported.message.Set(GS::UniString("Gevelsteen \xE2\x80\x93 rood", GS::CC_UTF8));
    imported.isError.Set(false);
    EXPECT_EQ(Json(imported), "{\"message\":\"Gevelsteen \xE2\x80\x93 rood\",\"isError\":false}");
    EXPECT_EQ(Json(Message()), "{}");
}

// x and y are read from either letter case, and 32768 wraps to -32768. Null, a text, a different
// key or input that is not JSON leave both unset. Writing always uses lower-case x then y.
TEST(ResizeRequest, ReadsTheSizeInAnyLetterCase) {
    struct Case {
        const char* input;
        std::optional<short> x;
        std::optional<short> y;
    } cases[] = {
        {R"({"x":600,"y":400})", 600, 400},
        {R"({"X":800,"Y":500})", 800, 500},
        {R"({"x":32768,"y":-1})", -32768, -1},
        {R"({"x":null,"y":"400"})", std::nullopt, std::nullopt},
        {R"({"width":600})", std::nullopt, std::nullopt},
        {"600x400", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto request = FromJson<ResizeRequest>(c.input, GS::CC_UTF8);
        EXPECT_EQ(request.x.value, c.x) << c.input;
        EXPECT_EQ(request.y.value, c.y) << c.input;
    }
    EXPECT_EQ(Json(FromJson<ResizeRequest>(R"({"Y":4,"X":3})", GS::CC_UTF8)), R"({"x":3,"y":4})");
}

// The product list is written as given with its duplicates kept, and an unset list is left out
// entirely.
TEST(UpdateResult, LeavesAnEmptyReportOut) {
    UpdateResult nothing;
    nothing.hasProducts.Set(true);
    EXPECT_EQ(Json(nothing), R"({"hasProducts":true})");

    UpdateResult withdrawn;
    withdrawn.hasProducts.Set(true);
    withdrawn.productsToReport.Set({"Gevel noord", GS::UniString("Fa\xC3\xA7" "ade", GS::CC_UTF8), "Gevel noord"});
    EXPECT_EQ(Json(withdrawn), "{\"hasProducts\":true,\"productsToReport\":[\"Gevel noord\",\"Fa\xC3\xA7" "ade\","
                               "\"Gevel noord\"]}");

    UpdateResult failed;
    failed.hasProducts.Set(false);
    EXPECT_EQ(Json(failed), R"({"hasProducts":false})");
}
