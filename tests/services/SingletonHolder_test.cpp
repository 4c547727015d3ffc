#include "services/SingletonHolder.hpp"

#include "testing/CallsFromThreads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using zorvane::services::SingletonHolder;

namespace {

// Counts how often it is made, so that a test sees whether an accessor created one.
struct CountedService {
    static inline std::atomic<int> made{0};
    CountedService() { ++made; }
};

class SingletonHolderTest : public ::testing::Test {
protected:
    void SetUp() override { CountedService::made = 0; }

    SingletonHolder<CountedService> holder_;
};

TEST_F(SingletonHolderTest, ExistingIsNullUntilTheServiceIsMadeAndNeverMakesIt) {
    for (int look = 0; look < 3; ++look)
        EXPECT_EQ(holder_.Existing(), nullptr);
    EXPECT_EQ(CountedService::made, 0);

    const std::shared_ptr<CountedService> made = holder_.Get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(holder_.Existing(), made);
    EXPECT_EQ(holder_.Get(), made);
    EXPECT_EQ(CountedService::made, 1);

    // After a reset the next look finds nothing again, while an instance handed out earlier stays alive.
    holder_.Reset();
    EXPECT_EQ(holder_.Existing(), nullptr);
    EXPECT_EQ(CountedService::made, 1);
    const std::shared_ptr<CountedService> remade = holder_.Get();
    EXPECT_NE(remade, made);
    EXPECT_EQ(holder_.Existing(), remade);
    EXPECT_EQ(CountedService::made, 2);
}

class SingletonHolderThreadedTest : public SingletonHolderTest {};

TEST_F(SingletonHolderThreadedTest, ThreadsRacingToMakeItGetOneServiceThatLookersSeeWholeOrNotAtAll) {
    std::atomic<bool> stop{false};
    std::atomic<int> looks{0};
    std::set<CountedService*> seenByLooker;
    std::thread looker([&] {
        while (!stop) {
            if (const auto existing = holder_.Existing())
                seenByLooker.insert(existing.get());
            ++looks;
        }
    });
    while (looks == 0)
        std::this_thread::yield();

    const auto made = zvtest::CallFromThreads(8, [&] { return holder_.Get(); });
    stop = true;
    looker.join();

    EXPECT_EQ(CountedService::made, 1);
    for (const auto& service : made)
        EXPECT_EQ(service, made.front());
    EXPECT_LE(seenByLooker.size(), 1u);
    for (CountedService* seen : seenByLooker)
        EXPECT_EQ(seen, made.front().get());
    EXPECT_EQ(holder_.Existing(), made.front());
}

} // namespace
