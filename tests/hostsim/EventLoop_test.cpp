/*
 * Tests the simulated host's main-loop command queue, where posts carry a one-parameter list and
 * each RunMainLoop call runs the queued handlers followed by each post's completion. Handlers and
 * completions are plain functions, so they record into the running test through the global seen
 * pointer, which is set in SetUp and cleared in TearDown. ReleasingCompletion frees every list
 * that runs, so the host's live-list count drops back to zero. Other cases cover a held loop, a
 * post made from inside a handler, refused posts and posting a list already released.
 */
#include "HostTestFixture.hpp"

#include "HostInterface/HostOperations.hpp"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The only command the fixture declares and handles, at version 1; the refused-post cases show
// that another id or version gets HostErr_Refused.
constexpr GSType ImportCommand = FourCharCode("ZV01");
constexpr HostAddOnIdentity Identity{0x5A4F5256, 0x0001};

// What the command handlers and completions saw, in order; they are plain functions as the host needs.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
};
// Valid only between SetUp and TearDown; a handler or completion run outside that window would
// dereference null.
Seen* seen = nullptr;

// Reads parameter 0 as name=value and treats the value as text, which holds for every list built
// by PostText; a failed read yields "unreadable", so it surfaces in the event checks.
std::string FirstValue(HostCommandParamList* list) {
    HostCommandParam param;
    param.index = 0;
    if (HostCommandParamsAt(list, &param) != NoError)
        return "unreadable";
    return std::string(param.name) + "=" + static_cast<const char*>(param.value);
}

// Records the running thread as well as the value, so the first test can check that every handler
// ran on the thread that pumps the loop.
GSErrCode RecordingHandler(HostCommandParamList* list) {
    std::lock_guard lock(seen->mutex);
    seen->events.push_back("handle " + FirstValue(list));
    seen->threads.push_back(std::this_thread::get_id());
    return NoError;
}

// Reads the list before releasing it, since FirstValue needs it; this release is what brings
// LiveCount back to zero after a run.
void ReleasingCompletion(HostCommandParamList* list) {
    {
        std::lock_guard lock(seen->mutex);
        seen->events.push_back("complete " + FirstValue(list));
    }
    HostCommandParamsRelease(list);
}

// Makes a list with one text parameter and posts it, as the add-on's timer and relay threads do.
GSErrCode PostText(const char* name, const char* value, HostCommandParamList** made = nullptr) {
    HostCommandParamList* list = nullptr;
    if (const GSErrCode err = HostCommandParamsNew(&list); err != NoError)
        return err;
    HostCommandParam param;
    // Copies at most one byte less than the field holds, so a long name is cut short.
    std::strncpy(param.name, name, sizeof param.name - 1);
    param.type = HostCommandParamType_Text;
    // Only the pointer goes into the list, so the text must outlive the command until its
    // completion has run.
    param.value = value;
    HostCommandParamsAppend(list, &param);
    // Set before posting, so a caller still gets the list when the post is refused and the list
    // stays with it.
    if (made != nullptr)
        *made = list;
    // false posts without waiting; the refused-post cases show that passing true gives
    // HostErr_NotImplemented.
    return HostCommandPostToMainLoop(&Identity, ImportCommand, 1, list, false, ReleasingCompletion);
}

class EventLoopThreadedTest : public HostTest {
protected:
    void SetUp() override {
        seen = &seen_;
        host->SetAddOnIdentity(Identity);
        ASSERT_EQ(HostCommandDeclare(ImportCommand, 1), NoError);
        ASSERT_EQ(HostCommandSetHandler(ImportCommand, 1, RecordingHandler), NoError);
    }
    // Clears the global so no later call reaches this fixture's seen_ once it is gone.
    void TearDown() override { seen = nullptr; }

    Seen seen_;
};

} // namespace

TEST_F(EventLoopThreadedTest, CommandsPostedFromTwoThreadsRunOnTheMainThreadHandlerThenCompletion) {
    // Two threads of 40 posts each, so the test expects 80 commands and 160 events.
    constexpr int PerThread = 40;
    // The values stay alive until the commands have completed, as the posters must keep them.
    std::vector<std::string> values[2];
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < PerThread; ++i)
            values[t].push_back(std::string(t == 0 ? "A" : "B") + std::to_string(i));

    // Each poster walks its own vector in order, so thread 0 posts A0..A39 and thread 1 posts
    // B0..B39.
    auto poster = [&](int t) {
        for (const auto& value : values[t])
            EXPECT_EQ(PostText("DownloadUrl", value.c_str()), NoError);
    };
    std::thread first(poster, 0), second(poster, 1);

    // The main thread keeps pumping while the posts arrive.
    std::size_t ran = 0;
    // Bounds the pumping, so a lost post fails the count assertion below instead of hanging the
    // test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ran < 2 * PerThread && std::chrono::steady_clock::now() < deadline) {
        // Passes one more than the number already run, so after 3 have run it waits up to 50 ms
        // for a 4th rather than spinning.
        host->Loop().WaitForPosted(ran + 1, std::chrono::milliseconds(50));
        ran += host->RunMainLoop();
    }
    first.join();
    second.join();
    // One last run after both joins catches posts that arrived after the final pump.
    ran += host->RunMainLoop();
    ASSERT_EQ(ran, 2u * PerThread);

    // Each completion follows its own handler directly, and each thread's commands keep their order.
    ASSERT_EQ(seen_.events.size(), 4u * PerThread);
    int next[2] = {0, 0};
    // Steps by two: the main thread runs each handler and its completion before the next command,
    // so event i is a handle and event i+1 must be its completion.
    for (std::size_t i = 0; i < seen_.events.size(); i += 2) {
        // Strips the fixed prefix, leaving the value alone, for example "A7".
        const std::string value = seen_.events[i].substr(std::strlen("handle DownloadUrl="));
        EXPECT_EQ(seen_.events[i + 1], "complete DownloadUrl=" + value);
        // next[t] counts thread t's values seen so far; comparing against values[t][next[t]]
        // checks each thread's order while leaving the interleaving between the two threads free.
        const int t = value[0] == 'A' ? 0 : 1;
        EXPECT_EQ(value, values[t][next[t]++]);
    }
    EXPECT_EQ(next[0], PerThread);
    EXPECT_EQ(next[1], PerThread);
    for (const auto& id : seen_.threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    // One list was made per post (80), and none is still live, so every completion released its
    // list.
    EXPECT_EQ(host->ParamLists().MadeCount(), 2u * PerThread);
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
    // The streamed front() only runs when the check fails, that is, when there is a fault to show.
    EXPECT_TRUE(host->Faults().empty()) << host->Faults().front();
}

TEST_F(EventLoopThreadedTest, AHeldLoopKeepsCommandsUntilReleased) {
    // While held, RunMainLoop runs nothing and both lists stay live and queued.
    host->Loop().Hold(true);
    ASSERT_EQ(PostText("DownloadUrl", "one"), NoError);
    ASSERT_EQ(PostText("DownloadUrl", "two"), NoError);
    EXPECT_EQ(host->RunMainLoop(), 0u);
    EXPECT_EQ(host->Loop().PendingCount(), 2u);
    EXPECT_EQ(host->ParamLists().LiveCount(), 2u);
    EXPECT_TRUE(seen_.events.empty());

    // Once released, a single run handles both posts in the order they were made.
    host->Loop().Hold(false);
    EXPECT_EQ(host->RunMainLoop(), 2u);
    EXPECT_EQ(seen_.events, (std::vector<std::string>{"handle DownloadUrl=one", "complete DownloadUrl=one",
                                                      "handle DownloadUrl=two", "complete DownloadUrl=two"}));
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
}

namespace {
// Posts a new command from inside a handler, while the loop is running.
GSErrCode ReposingHandler(HostCommandParamList*) {
    {
        std::lock_guard lock(seen->mutex);
        seen->events.push_back("handle and post again");
    }
    return PostText("DownloadUrl", "later");
}
} // namespace

TEST_F(EventLoopThreadedTest, ACommandPostedWhileTheLoopRunsWaitsForTheNextRun) {
    ASSERT_EQ(HostCommandSetHandler(ImportCommand, 1, ReposingHandler), NoError);
    ASSERT_EQ(PostText("DownloadUrl", "first"), NoError);
    // The run handles only "first"; the post made during it stays pending rather than running in
    // the same pass.
    EXPECT_EQ(host->RunMainLoop(), 1u);
    EXPECT_EQ(host->Loop().PendingCount(), 1u);
    // Switches back to the recording handler, so the second run records "later" instead of posting
    // yet another command.
    ASSERT_EQ(HostCommandSetHandler(ImportCommand, 1, RecordingHandler), NoError);
    EXPECT_EQ(host->RunMainLoop(), 1u);
    EXPECT_EQ(seen_.events,
              (std::vector<std::string>{"handle and post again", "complete DownloadUrl=first",
                                        "handle DownloadUrl=later", "complete DownloadUrl=later"}));
}

TEST_F(EventLoopThreadedTest, ARefusedPostQueuesNothingAndLeavesTheListToThePoster) {
    struct Case {
        const char* name;
        std::function<GSErrCode(HostCommandParamList*)> post;
        GSErrCode expected;
    };
    // Differs from the identity set in SetUp, so posts made under it are refused.
    const HostAddOnIdentity stranger{1, 2};
    const Case cases[] = {
        {"a command nobody handles",
         [](HostCommandParamList* list) {
             return HostCommandPostToMainLoop(&Identity, FourCharCode("ZV09"), 1, list, false,
                                              ReleasingCompletion);
         },
         HostErr_Refused},
        {"another version",
         [](HostCommandParamList* list) {
             return HostCommandPostToMainLoop(&Identity, ImportCommand, 2, list, false, ReleasingCompletion);
         },
         HostErr_Refused},
        {"another add-on's identity",
         [&](HostCommandParamList* list) {
             return HostCommandPostToMainLoop(&stranger, ImportCommand, 1, list, false, ReleasingCompletion);
         },
         HostErr_Refused},
        {"a post that waits for completion",
         [](HostCommandParamList* list) {
             return HostCommandPostToMainLoop(&Identity, ImportCommand, 1, list, true, ReleasingCompletion);
         },
         HostErr_NotImplemented},
        {"a failure on demand",
         [&](HostCommandParamList* list) {
             // Arms the named operation to return -42, the code this case expects.
             host->Fail("HostCommandPostToMainLoop", -42, std::nullopt, 1);
             return HostCommandPostToMainLoop(&Identity, ImportCommand, 1, list, false, ReleasingCompletion);
         },
         -42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostCommandParamList* list = nullptr;
        ASSERT_EQ(HostCommandParamsNew(&list), NoError);
        // Each refused post queues nothing and leaves the list live; the release below succeeds,
        // which shows the host did not release it.
        EXPECT_EQ(c.post(list), c.expected);
        EXPECT_EQ(host->Loop().PendingCount(), 0u);
        EXPECT_TRUE(host->ParamLists().IsLive(list));
        EXPECT_EQ(HostCommandParamsRelease(list), NoError);
    }
    // Nothing was queued, so no handler or completion runs, and none of these refusals counts as a
    // fault.
    EXPECT_EQ(host->RunMainLoop(), 0u);
    EXPECT_TRUE(seen_.events.empty());
    EXPECT_TRUE(host->Faults().empty());
}

TEST_F(EventLoopThreadedTest, PostingAReleasedListIsRefusedAndRecorded) {
    HostCommandParamList* list = nullptr;
    ASSERT_EQ(HostCommandParamsNew(&list), NoError);
    ASSERT_EQ(HostCommandParamsRelease(list), NoError);
    // A released list is refused with HostErr_NotFound and, unlike the refusals above, is also
    // recorded as a fault.
    EXPECT_EQ(HostCommandPostToMainLoop(&Identity, ImportCommand, 1, list, false, ReleasingCompletion),
              HostErr_NotFound);
    EXPECT_EQ(host->Loop().PendingCount(), 0u);
    EXPECT_EQ(host->Faults(),
              (std::vector<std::string>{"HostCommandPostToMainLoop with a parameter list that is not live"}));
}
