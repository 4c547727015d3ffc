#pragma once

#include "standin/RecordedRequests.hpp"
#include "standin/ServiceExchange.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace standin {

// What each of the maker's JSON services does before its own answer: it records every request as
// received, gives the answer a test ordered when there is one, and refuses a request without the maker's
// credentials with 401.
class ServiceGate {
public:
    // From now on every request gets this answer (after being recorded); nothing restores the service's own.
    void OrderAnswer(std::optional<OrderedAnswer> answer);

    const RecordedRequests& Requests() const { return requests_; }
    RecordedRequests& Requests() { return requests_; }

    // Records the request; the answer it gets instead of the service's own, or nothing when the service
    // answers it.
    std::optional<ServiceResponse> Screen(const ServiceRequest& request);

private:
    mutable std::mutex mutex_;
    std::optional<OrderedAnswer> ordered_;
    RecordedRequests requests_;
};

} // namespace standin
