/*
 * Exercises the host's parameter-list calls (New, Append, Count, At, Release) and checks the
 * results against the simulated host's ParamLists registry and its Faults log. A list is made by
 * New, filled by Append, read back by Count and by index through At, and ended by Release. Every
 * test but the leak test releases what it makes. Any call on a released list, or Release on a
 * pointer that New never returned, returns HostErr_NotFound and adds one fault text. An injected
 * failure makes New return that code and make no list.
 */
#include "HostTestFixture.hpp"

#include "HostInterface/HostOperations.hpp"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Copies at most sizeof name - 1 bytes of the name and stores value as the bare pointer, so the
// list later refers to the caller's object rather than to a copy of it.
HostCommandParam TextParam(const char* name, const void* value) {
    HostCommandParam param;
    std::strncpy(param.name, name, sizeof param.name - 1);
    param.type = HostCommandParamType_Text;
    param.value = value;
    return param;
}

} // namespace

using CommandParamListTest = HostTest;

TEST_F(CommandParamListTest, ParametersComeBackWithNameTypeAndTheValuePointerAsGiven) {
    HostCommandParamList* list = nullptr;
    ASSERT_EQ(HostCommandParamsNew(&list), NoError);
    // A writable array, so the test can change it after the append and see the change through the
    // stored pointer.
    char url[] = "https://example.test/a";
    int trigger = 7;
    const HostCommandParam first = TextParam("DownloadUrl", url);
    const HostCommandParam second = TextParam("Trigger", &trigger);
    ASSERT_EQ(HostCommandParamsAppend(list, &first), NoError);
    ASSERT_EQ(HostCommandParamsAppend(list, &second), NoError);
    // The host keeps the pointer, not a copy of what it points at.
    url[0] = 'H';

    Int32 count = 0;
    ASSERT_EQ(HostCommandParamsCount(list, &count), NoError);
    EXPECT_EQ(count, 2);
    HostCommandParam read;
    // The index field is input to At, which fills the rest of the same struct.
    read.index = 0;
    ASSERT_EQ(HostCommandParamsAt(list, &read), NoError);
    EXPECT_STREQ(read.name, "DownloadUrl");
    EXPECT_EQ(read.type, HostCommandParamType_Text);
    EXPECT_EQ(read.value, url);
    // The first letter is now 'H', which proves the list holds url's address and not the text it
    // had at append time.
    EXPECT_STREQ(static_cast<const char*>(read.value), "Https://example.test/a");
    // Cleared so that the second read cannot pass on values left over from the first.
    read = HostCommandParam{};
    read.index = 1;
    ASSERT_EQ(HostCommandParamsAt(list, &read), NoError);
    EXPECT_STREQ(read.name, "Trigger");
    EXPECT_EQ(read.value, &trigger);

    // With two entries, the valid indexes are 0 and 1, so 2 lies past the end and -1 lies before
    // it; both give NotFound.
    read.index = 2;
    EXPECT_EQ(HostCommandParamsAt(list, &read), HostErr_NotFound);
    read.index = -1;
    EXPECT_EQ(HostCommandParamsAt(list, &read), HostErr_NotFound);
    EXPECT_EQ(HostCommandParamsRelease(list), NoError);
    // Out-of-range reads count as errors but not as faults, so the log stays empty here.
    EXPECT_TRUE(host->Faults().empty());
}

// The registry keeps all sizeof name bytes of an unterminated name, while At hands back at most
// sizeof name - 1 of them plus a terminator. With an N-byte field, that is N 'x' stored and N-1
// read.
TEST_F(CommandParamListTest, ANameThatFillsTheWholeFieldIsReadWithinIt) {
    HostCommandParamList* list = nullptr;
    ASSERT_EQ(HostCommandParamsNew(&list), NoError);
    HostCommandParam param;
    std::memset(param.name, 'x', sizeof param.name); // no terminator
    ASSERT_EQ(HostCommandParamsAppend(list, &param), NoError);
    ASSERT_EQ(host->ParamLists().Params(list).size(), 1u);
    EXPECT_EQ(host->ParamLists().Params(list)[0].name, std::string(sizeof param.name, 'x'));
    HostCommandParam read;
    ASSERT_EQ(HostCommandParamsAt(list, &read), NoError);
    EXPECT_EQ(std::strlen(read.name), sizeof read.name - 1);
    HostCommandParamsRelease(list);
}

// MadeCount counts every successful New, and LiveCount counts only the lists not yet released. The
// kept list stays live, and leaving it unreleased records no fault during the test.
TEST_F(CommandParamListTest, ListsNeverReleasedAreCountedAsLeaks) {
    HostCommandParamList* kept = nullptr;
    HostCommandParamList* released = nullptr;
    ASSERT_EQ(HostCommandParamsNew(&kept), NoError);
    ASSERT_EQ(HostCommandParamsNew(&released), NoError);
    ASSERT_EQ(HostCommandParamsRelease(released), NoError);
    EXPECT_EQ(host->ParamLists().MadeCount(), 2u);
    EXPECT_EQ(host->ParamLists().LiveCount(), 1u);
    EXPECT_TRUE(host->ParamLists().IsLive(kept));
    EXPECT_FALSE(host->ParamLists().IsLive(released));
    EXPECT_TRUE(host->Faults().empty());
}

// Each case misuses the one list released before the loop. Every case must return HostErr_NotFound
// and add exactly one fault with the given text.
TEST_F(CommandParamListTest, MisusedListsAreRefusedAndRecordedAsFaults) {
    struct Case {
        const char* name;
        std::function<GSErrCode(HostCommandParamList* released)> misuse;
        const char* fault;
    };
    // Static so that the captureless lambda can take its address; it is an int that New never
    // returned.
    static int notAList = 0;
    const Case cases[] = {
        {"second release", [](HostCommandParamList* list) { return HostCommandParamsRelease(list); },
         "HostCommandParamsRelease on list 1 after its release"},
        {"count after release",
         [](HostCommandParamList* list) {
             Int32 count = 0;
             return HostCommandParamsCount(list, &count);
         },
         "HostCommandParamsCount on list 1 after its release"},
        {"read after release",
         [](HostCommandParamList* list) {
             HostCommandParam param;
             return HostCommandParamsAt(list, &param);
         },
         "HostCommandParamsAt on list 1 after its release"},
        {"append after release",
         [](HostCommandParamList* list) {
             const HostCommandParam param = TextParam("DownloadUrl", "x");
             return HostCommandParamsAppend(list, &param);
         },
         "HostCommandParamsAppend on list 1 after its release"},
        {"release of something that is no list",
         [](HostCommandParamList*) {
             return HostCommandParamsRelease(reinterpret_cast<HostCommandParamList*>(&notAList));
         },
         "HostCommandParamsRelease on a pointer that is no parameter list"},
    };
    HostCommandParamList* list = nullptr;
    ASSERT_EQ(HostCommandParamsNew(&list), NoError);
    ASSERT_EQ(HostCommandParamsRelease(list), NoError);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before each case so that the check demands exactly one new fault per misuse, not
        // just a growing log.
        const std::size_t faultsBefore = host->Faults().size();
        EXPECT_EQ(c.misuse(list), HostErr_NotFound);
        const auto faults = host->Faults();
        ASSERT_EQ(faults.size(), faultsBefore + 1);
        EXPECT_EQ(faults.back(), c.fault);
    }
    // A list made after the released one is another list, even where memory is reused.
    HostCommandParamList* next = nullptr;
    ASSERT_EQ(HostCommandParamsNew(&next), NoError);
    // Describe numbers lists in the order they were made, so this second list is "list 2" even if
    // it were given the released list's memory, and the old one stays "list 1 (released)".
    EXPECT_NE(next, list);
    EXPECT_EQ(host->ParamLists().Describe(next), "list 2");
    EXPECT_EQ(host->ParamLists().Describe(list), "list 1 (released)");
    EXPECT_EQ(HostCommandParamsRelease(next), NoError);
}

TEST_F(CommandParamListTest, AFailedNewLeavesNoList) {
    // Makes HostCommandParamsNew return -9. The successful call that follows shows that the
    // failure covers only the first call here.
    host->Fail("HostCommandParamsNew", -9, std::nullopt, 1);
    HostCommandParamList* list = nullptr;
    EXPECT_EQ(HostCommandParamsNew(&list), -9);
    // A failed New must leave the out pointer null and the made count at zero.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(host->ParamLists().MadeCount(), 0u);
    EXPECT_EQ(HostCommandParamsNew(&list), NoError);
    EXPECT_EQ(HostCommandParamsRelease(list), NoError);
}
