#pragma once

#include "GSRoot/Definitions.hpp"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace hostsim {

// One call of a host operation as the host saw it: the operation's name ("HostMenuAdd"), its arguments as
// a short text, what the host answered, and whether it came on the main thread. The add-on ignores many of
// these answers; the log is where tests see the calls anyway.
struct HostCall {
    std::string operation;
    std::string arguments;
    GSErrCode result = NoError;
    bool onMainThread = true;
};

// Every call in order. Calls come from the main thread and from the add-on's own threads.
class CallLog {
public:
    void Record(HostCall call);
    // Records a call before it has an answer, so that calls it makes itself come after it; returns the
    // number to give SetResult.
    std::size_t Begin(HostCall call);
    void SetResult(std::size_t number, GSErrCode result);
    std::vector<HostCall> Calls() const;
    // The number of calls so far, and the calls from that number on: what one step of a driver made.
    std::size_t Size() const;
    std::vector<HostCall> CallsSince(std::size_t first) const;
    std::vector<HostCall> CallsOf(const std::string& operation) const;
    // The argument texts of the calls of one operation, in order.
    std::vector<std::string> ArgumentsOf(const std::string& operation) const;
    std::size_t Count(const std::string& operation) const;
    void Clear();
    // Whether calls are kept (they are from the start). A long run that looks at no calls, such as a
    // benchmark, keeps none, so that the host's own bookkeeping does not grow with the run and weigh on
    // what is measured.
    void SetKeeping(bool keep);

private:
    mutable std::mutex mutex_;
    std::vector<HostCall> calls_;
    bool keep_ = true;
};

} // namespace hostsim
