#pragma once

#include "network/HttpsRequest.hpp"

#include <optional>
#include <string>

namespace zvtest {

// Test builds shorten the texture package's download limits as the environment variable
// ZV_TEST_DOWNLOAD_LIMITS says: "<rate window in milliseconds>,<largest body in bytes>", for example
// "400,65536". The least number of bytes per window stays the production one. Without the variable, or
// with a value that does not read, the import keeps the production limits.
constexpr const char* testDownloadLimitsVariable = "ZV_TEST_DOWNLOAD_LIMITS";

// The limits the text gives, on top of `production`; nothing when it does not read.
std::optional<DownloadLimits> ParseTestDownloadLimits(const std::string& text, DownloadLimits production);

} // namespace zvtest
