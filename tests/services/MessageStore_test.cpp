/*
 * Checks MessageStore, which holds at most one message: empty until the first post, then the last
 * one posted, returned as a copy on each fetch. Messages are compared as JSON text, where fields
 * left unset are absent. The threaded test checks that getInstance hands every thread the same
 * shared store.
 */
#include "services/MessageStore.hpp"

#include "testing/CallsFromThreads.hpp"
#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

#include <vector>

using zorvane::json::ToJsonString;
using zorvane::models::Message;
using zorvane::services::MessageStore;

namespace {

std::string Json(const std::optional<Message>& message) {
    // "(none)" stands for an empty store, so a missing message shows as a readable mismatch rather
    // than a crash.
    return message.has_value() ? ToJsonString(*message, true).ToCStr(GS::CC_UTF8) : "(none)";
}

Message MakeMessage(const char* text, std::optional<bool> isError, const char* msgType) {
    Message message;
    message.message.Set(GS::UniString(text, GS::CC_UTF8));
    // The flag and the type are set only when given, so unset fields stay out of the JSON.
    if (isError.has_value())
        message.isError.Set(*isError);
    if (msgType != nullptr)
        message.msgType.Set(msgType);
    return message;
}

TEST(MessageStore, IsEmptyBeforeTheFirstPost) {
    MessageStore store;
    EXPECT_FALSE(store.getMessage().has_value());
}

TEST(MessageStore, KeepsThePostedMessageForEveryFetch) {
    MessageStore store;
    store.post(MakeMessage("Wall texture", false, "TEXTURE_DOWNLOAD"));
    for (int fetch = 0; fetch < 3; ++fetch)
        EXPECT_EQ(Json(store.getMessage()),
                  R"({"message":"Wall texture","isError":false,"msgType":"TEXTURE_DOWNLOAD"})");
}

TEST(MessageStore, NextPostReplacesTheMessageWhole) {
    MessageStore store;
    store.post(MakeMessage("Failed", true, "TEXTURE_DOWNLOAD"));
    store.post(MakeMessage("Klinker \xE2\x80\x93 rot", std::nullopt, nullptr));
    // The fields the second post lacks are gone, not kept from the first.
    EXPECT_EQ(Json(store.getMessage()), "{\"message\":\"Klinker \xE2\x80\x93 rot\"}");
}

TEST(MessageStore, FetchedCopyDoesNotChangeTheStoredMessage) {
    MessageStore store;
    store.post(MakeMessage("Wall texture", false, "TEXTURE_DOWNLOAD"));
    std::optional<Message> fetched = store.getMessage();
    fetched->message.Set("Changed");
    // Changing the fetched copy, including clearing its flag, leaves the stored message as it was.
    fetched->isError.value.reset();
    EXPECT_EQ(Json(store.getMessage()),
              R"({"message":"Wall texture","isError":false,"msgType":"TEXTURE_DOWNLOAD"})");
}

TEST(MessageStoreThreaded, EveryCallerGetsTheSameStore) {
    // Eight threads ask for the instance, and all of them must get the same pointer.
    const std::vector<std::shared_ptr<MessageStore>> seen =
        zvtest::CallFromThreads(8, [] { return MessageStore::getInstance(); });

    ASSERT_NE(seen.front(), nullptr);
    for (const auto& instance : seen)
        EXPECT_EQ(instance, seen.front());

    // What one caller posts, another fetches.
    seen.back()->post(MakeMessage("Shared", true, "TEXTURE_DOWNLOAD"));
    EXPECT_EQ(Json(MessageStore::getInstance()->getMessage()),
              R"({"message":"Shared","isError":true,"msgType":"TEXTURE_DOWNLOAD"})");
}

} // namespace
