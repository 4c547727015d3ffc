#include "testing/TestDownloadLimits.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

// The test builds' way to shorten a package download's limits reads two numbers and nothing else; what
// does not read leaves the production limits in force.
TEST(TestDownloadLimits, ReadTheWindowAndTheCapAndKeepTheLeastPace) {
    DownloadLimits production;
    production.maxBodyBytes = 1u << 30;
    struct Case {
        std::string text;
        std::optional<std::chrono::milliseconds> window;
        std::uint64_t cap;
    } cases[] = {
        {"400,4194304", std::chrono::milliseconds(400), 4194304},
        {"1,0", std::chrono::milliseconds(1), 0},
        {"", std::nullopt, 0},
        {"400", std::nullopt, 0},
        {"0,100", std::nullopt, 0},
        {"-5,100", std::nullopt, 0},
        {"400,", std::nullopt, 0},
        {"400,1k", std::nullopt, 0},
        {" 400,100", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::optional<DownloadLimits> limits = zvtest::ParseTestDownloadLimits(c.text, production);
        ASSERT_EQ(limits.has_value(), c.window.has_value()) << c.text;
        if (!limits)
            continue;
        EXPECT_EQ(limits->rateWindow, *c.window) << c.text;
        EXPECT_EQ(limits->maxBodyBytes, c.cap) << c.text;
        EXPECT_EQ(limits->minBytes, 1024u) << c.text;
    }
}

} // namespace
