#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The ways a command posted to the host's main loop can be refused, for the tests of the add-on's posts.
namespace zvtest {

struct PostRefusalCase {
    const char* name;
    const char* operation;  // the host operation that refuses; none when only the handler is missing
    bool handlerRegistered; // whether the test registers a handler for the posted command
};

inline void PrintTo(const PostRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// Each refusal once: no parameter list, the append refused, the post refused, no handler.
inline auto PostRefusalCases() {
    return ::testing::Values(PostRefusalCase{"NoList", "HostCommandParamsNew", true},
                             PostRefusalCase{"AppendRefused", "HostCommandParamsAppend", true},
                             PostRefusalCase{"PostRefused", "HostCommandPostToMainLoop", true},
                             PostRefusalCase{"NoHandler", nullptr, false});
}

inline std::string PostRefusalCaseName(const ::testing::TestParamInfo<PostRefusalCase>& info) {
    return info.param.name;
}

} // namespace zvtest
