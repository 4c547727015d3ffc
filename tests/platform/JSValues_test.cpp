/*
 * Checks the JavaScript value types: a Value keeps the type and content it was built with, an
 * Object finds a named Function and calls it, and GS::Ref deletes its object with the last
 * reference and gives an empty result for a cast to an unrelated type.
 */
#include "JavascriptEngine/JSValues.hpp"

#include <gtest/gtest.h>

namespace {

TEST(JSValues, ValuesKeepTheirTypeAndContent) {
    const JS::Value text(GS::UniString("nl-BE"));
    const JS::Value flag(true);
    const JS::Value number(2.5);
    const JS::Value nothing;
    EXPECT_EQ(text.GetType(), 5);
    EXPECT_EQ(text.GetString().ToUtf8(), "nl-BE");
    EXPECT_EQ(flag.GetType(), JS::Value::BOOL);
    EXPECT_TRUE(flag.GetBool());
    EXPECT_EQ(number.GetType(), JS::Value::DOUBLE);
    EXPECT_EQ(number.GetDouble(), 2.5);
    EXPECT_EQ(nothing.GetType(), JS::Value::UNDEFINED);
}

TEST(JSValues, AnObjectFindsItsFunctionsByNameAndCallsThem) {
    JS::Object object(GS::UniString("ACAPI"));
    object.AddItem(GS::Ref<JS::Function>(
        new JS::Function(GS::UniString("echo"), [](GS::Ref<JS::Base> argument) { return argument; })));
    EXPECT_FALSE(object.FindFunction(GS::UniString("missing")));
    const auto echo = object.FindFunction(GS::UniString("echo"));
    ASSERT_TRUE(echo);
    const auto answer =
        echo->Call(GS::Ref<JS::Base>(new JS::Value(GS::UniString("x")))).DynamicCast<JS::Value>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetString().ToUtf8(), "x");
}

TEST(GSRef, TheLastReferenceDeletesAndACastToAnotherTypeIsEmpty) {
    struct Counted : JS::Base {
        // Raises the shared counter when built and lowers it when destroyed, so alive tells how
        // many instances exist.
        explicit Counted(int* count) : count(count) { ++*count; }
        ~Counted() override { --*count; }
        int* count;
    };
    int alive = 0;
    {
        GS::Ref<JS::Base> first(new Counted(&alive));
        GS::Ref<JS::Base> second = first;
        EXPECT_EQ(alive, 1);
        EXPECT_FALSE(first.DynamicCast<JS::Value>());
        EXPECT_TRUE(first.DynamicCast<Counted>());
        // Clearing one of two references leaves the object alive; the closing brace drops the last
        // one.
        first = nullptr;
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
