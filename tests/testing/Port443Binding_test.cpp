/*
 * Tests the ZV_BIND_PORT_443 wrapper around a bind for each mix of refusal and CI variable. A
 * refused bind due to permission should skip the test outside CI but fail it under CI, even when
 * CI is set but empty. An address in use is passed on as the exception. Each case sets or clears
 * CI in SetUp and restores the earlier value in TearDown. The test captures the result the wrapper
 * records, so it can check that result rather than be skipped or failed by it.
 */
#include "testing/Port443Binding.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <boost/system/errc.hpp>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace errc = boost::system::errc;

// A stand-in for the bind: succeeds when no error is given, else throws as a refused bind does.
void Bind(std::optional<errc::errc_t> refusal, bool& bound) {
    // When a refusal is given, the throw comes before bound is set, so bound is true only for a
    // bind that succeeded.
    const auto start = [&] {
        if (refusal.has_value())
            throw boost::system::system_error(errc::make_error_code(*refusal));
        bound = true;
    };
    ZV_BIND_PORT_443(start());
}

struct BindingCase {
    const char* name;
    std::optional<errc::errc_t> refusal;
    // An empty string counts as set, as the RefusedUnderAnEmptyCiFails case requires.
    const char* ci; // the variable CI, or null for none
    // What the test that tried to bind records: "" nothing, "skipped", "failed", or "thrown" (passed on).
    const char* outcome;
};

class ServicePortBindingTest : public ::testing::TestWithParam<BindingCase> {
protected:
    void SetUp() override {
        // Keeps any CI value from the environment so TearDown can put it back after the case
        // changes it.
        if (const char* ci = std::getenv("CI"))
            savedCi_ = ci;
        if (GetParam().ci != nullptr)
            ::setenv("CI", GetParam().ci, 1);
        else
            ::unsetenv("CI");
    }
    void TearDown() override {
        if (savedCi_.has_value())
            ::setenv("CI", savedCi_->c_str(), 1);
        else
            ::unsetenv("CI");
    }

    std::optional<std::string> savedCi_;
};

TEST_P(ServicePortBindingTest, ARefusedBindSkipsOnlyOutsideCi) {
    const BindingCase& c = GetParam();
    bool bound = false;
    std::string outcome;
    ::testing::TestPartResultArray results;
    {
        // Catches what the bind records, so that it marks this test neither skipped nor failed.
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        try {
            Bind(c.refusal, bound);
        } catch (const boost::system::system_error&) {
            outcome = "thrown";
        }
    }
    // The wrapper records at most one result. None at all means the bind succeeded, or the error
    // was passed on as an exception.
    ASSERT_LE(results.size(), 1);
    if (results.size() == 1) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(0);
        // "other" stands for a non-fatal failure, which no case expects, so getting it fails the
        // outcome check.
        outcome = result.skipped() ? "skipped" : result.fatally_failed() ? "failed" : "other";
        EXPECT_NE(std::string(result.message()).find("binding 127.0.0.1:443 needs root"), std::string::npos)
            << result.message();
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(bound, !c.refusal.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServicePortBindingTest,
    ::testing::Values(BindingCase{"BoundOutsideCi", std::nullopt, nullptr, ""},
                      BindingCase{"BoundUnderCi", std::nullopt, "true", ""},
                      BindingCase{"RefusedOutsideCiSkips", errc::permission_denied, nullptr, "skipped"},
                      BindingCase{"RefusedUnderCiFails", errc::permission_denied, "true", "failed"},
                      BindingCase{"RefusedUnderAnEmptyCiFails", errc::permission_denied, "", "failed"},
                      BindingCase{"InUseIsPassedOn", errc::address_in_use, nullptr, "thrown"},
                      BindingCase{"InUseUnderCiIsPassedOn", errc::address_in_use, "true", "thrown"}),
    [](const ::testing::TestParamInfo<BindingCase>& info) { return info.param.name; });

} // namespace
