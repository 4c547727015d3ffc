/*
 * An append-only, thread-safe log of host calls behind one mutex. Record and Begin append only
 * while keeping is on. Begin returns an index so that SetResult can fill in the answer later,
 * after any calls made in between. Queries return copies.
 */
#include "hostsim/CallLog.hpp"

namespace hostsim {

void CallLog::Record(HostCall call) {
    std::lock_guard lock(mutex_);
    if (keep_)
        calls_.push_back(std::move(call));
}

std::size_t CallLog::Begin(HostCall call) {
    std::lock_guard lock(mutex_);
    if (!keep_)
        return static_cast<std::size_t>(-1);
    calls_.push_back(std::move(call));
    return calls_.size() - 1;
}

void CallLog::SetKeeping(bool keep) {
    std::lock_guard lock(mutex_);
    keep_ = keep;
}

void CallLog::SetResult(std::size_t number, GSErrCode result) {
    std::lock_guard lock(mutex_);
    // Numbers that are out of range, such as the sentinel or an index from before Clear, are
    // dropped without effect.
    if (number < calls_.size())
        calls_[number].result = result;
}

std::vector<HostCall> CallLog::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t CallLog::Size() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

std::vector<HostCall> CallLog::CallsSince(std::size_t first) const {
    std::lock_guard lock(mutex_);
    // For example, a driver that read Size() as 5 before a step gets back exactly the calls that
    // step added.
    if (first >= calls_.size())
        return {};
    return std::vector<HostCall>(calls_.begin() + static_cast<std::ptrdiff_t>(first), calls_.end());
}

std::vector<HostCall> CallLog::CallsOf(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    std::vector<HostCall> result;
    for (const auto& call : calls_)
        if (call.operation == operation)
            result.push_back(call);
    return result;
}

std::vector<std::string> CallLog::ArgumentsOf(const std::string& operation) const {
    std::vector<std::string> result;
    // Must not lock here: CallsOf takes the non-recursive mutex itself.
    for (const auto& call : CallsOf(operation))
        result.push_back(call.arguments);
    return result;
}

std::size_t CallLog::Count(const std::string& operation) const {
    return CallsOf(operation).size();
}

void CallLog::Clear() {
    std::lock_guard lock(mutex_);
    // Keeping stays as it was. Numbers returned by Begin before this point may now point at later
    // calls.
    calls_.clear();
}

} // namespace hostsim
