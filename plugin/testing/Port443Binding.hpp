#pragma once

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <cstdlib>

namespace zvtest {

// CI sets the environment variable CI. There a test that cannot have its port must fail: a skip would leave
// the run green while the tests of the service requests never ran.
inline bool RunningUnderCi() {
    return std::getenv("CI") != nullptr;
}

} // namespace zvtest

// Runs `start`, which binds 127.0.0.1:443. Where the process lacks the privilege to bind it, the test is
// skipped on a developer's machine and fails under CI. scripts/test gives a user without root a network
// namespace of its own in which the bind is allowed, so there the tests run as well.
#define ZV_BIND_PORT_443(start)                                                                              \
    try {                                                                                                    \
        start;                                                                                               \
    } catch (const boost::system::system_error& error) {                                                     \
        if (error.code() != boost::system::errc::permission_denied)                                          \
            throw;                                                                                           \
        if (zvtest::RunningUnderCi())                                                                        \
            FAIL() << "binding 127.0.0.1:443 needs root, and under CI no test may skip for want of it";      \
        GTEST_SKIP() << "binding 127.0.0.1:443 needs root";                                                  \
    }
