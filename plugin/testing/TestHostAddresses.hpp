#pragma once

#include <optional>
#include <string>

namespace zvtest {

// Host names that test builds look up at an address of their choosing, as the environment variable
// ZV_TEST_HOST_ADDRESSES gives them: comma-separated "name=address" pairs, where a name "*.domain" stands
// for every name ending in ".domain". For example "*.veltrano.example=127.0.0.1".
constexpr const char* testHostAddressesVariable = "ZV_TEST_HOST_ADDRESSES";

// The address the rules give `host`, the first rule that matches; nothing when none does.
std::optional<std::string> TestHostAddress(const std::string& rules, const std::string& host);

} // namespace zvtest
