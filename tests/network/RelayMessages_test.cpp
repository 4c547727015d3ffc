/*
 * Tests the JSON wire form of the relay messages. Success is always written first, whatever the
 * input order. GUIDs are written in upper case. A TextureResult without a Message carries only
 * Success.
 */
#include "network/RelayMessages.hpp"

#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using veltrano::websockets::Registration;
using veltrano::websockets::TextureResult;

template <typename T> std::string Wire(const T& model) {
    // Serialises with the second argument set to true and converts to a system-codepage string for
    // exact comparison.
    return zorvane::json::ToJsonString(model, true).ToCStr(GS::CC_System);
}

TEST(RelayMessages, TheRegistrationCarriesSuccessBeforeTheAppId) {
    Registration registration;
    registration.AppId.Set(GS::Guid("6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5"));
    registration.Success.Set(true);
    EXPECT_EQ(Wire(registration), R"({"Success":true,"AppId":"6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5"})");
}

TEST(RelayMessages, ATextureResultCarriesOnlyItsSuccessWhenNoMessageIsSet) {
    for (const bool success : {true, false}) {
        TextureResult result;
        result.Success.Set(success);
        EXPECT_EQ(Wire(result), success ? R"({"Success":true})" : R"({"Success":false})");
    }
}

TEST(RelayMessages, BothReadBackWhatTheyWrite) {
    // The input keys are deliberately in the other order; the output order comes from the type,
    // not from the input.
    const auto registration = zorvane::json::FromJsonString<Registration>(
        R"({"AppId":"6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5","Success":true})");
    EXPECT_EQ(Wire(registration), R"({"Success":true,"AppId":"6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5"})");

    const auto result =
        zorvane::json::FromJsonString<TextureResult>(R"({"Message":"taken","Success":false})");
    EXPECT_EQ(Wire(result), R"({"Success":false,"Message":"taken"})");
}

} // namespace
