/*
 * Keeps failure rules in a mutex-guarded vector, and Check answers a call with the first matching
 * rule in the order Fail added them. A counted rule loses one per hit and is erased when it
 * reaches zero. Always rules stay until Clear or ClearAll removes them.
 */
#include "hostsim/FailurePlan.hpp"

#include <algorithm>
#include <stdexcept>

namespace hostsim {

void FailurePlan::Fail(const std::string& operation, GSErrCode code, std::optional<std::string> arguments,
                       int times) {
    if (code == NoError)
        throw std::invalid_argument("a failure needs a nonzero code");
    // Only Always (-1) or a positive count gets through: with times 2 the rule fails two matching
    // calls and is then gone.
    if (times == 0 || times < Always)
        throw std::invalid_argument("a failure needs a positive count or Always");
    std::lock_guard lock(mutex_);
    rules_.push_back(Rule{operation, std::move(arguments), code, times});
}

void FailurePlan::Clear(const std::string& operation) {
    std::lock_guard lock(mutex_);
    std::erase_if(rules_, [&](const Rule& rule) { return rule.operation == operation; });
}

void FailurePlan::ClearAll() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::optional<GSErrCode> FailurePlan::Check(const std::string& operation, const std::string& arguments) {
    std::lock_guard lock(mutex_);
    for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
        if (rule->operation != operation || (rule->arguments && *rule->arguments != arguments))
            continue;
        const GSErrCode code = rule->code;
        if (rule->remaining != Always && --rule->remaining == 0)
            rules_.erase(rule);
        return code;
    }
    return std::nullopt;
}

} // namespace hostsim
