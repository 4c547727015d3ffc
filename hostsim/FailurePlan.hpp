#pragma once

#include "GSRoot/Definitions.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

// Which host operations fail, as a test arranges it. A rule names an operation and, optionally, the exact
// argument text of the calls it hits (as the call log shows them); it fails those calls with its code,
// always or for a number of calls.
class FailurePlan {
public:
    static constexpr int Always = -1;

    void Fail(const std::string& operation, GSErrCode code,
              std::optional<std::string> arguments = std::nullopt, int times = Always);
    void Clear(const std::string& operation);
    void ClearAll();

    // The code a call fails with, if a rule hits it; counts the hit.
    std::optional<GSErrCode> Check(const std::string& operation, const std::string& arguments);

private:
    struct Rule {
        std::string operation;
        std::optional<std::string> arguments;
        GSErrCode code;
        int remaining;
    };
    std::mutex mutex_;
    std::vector<Rule> rules_;
};

} // namespace hostsim
