/*
 * Screens each request before a JSON service: records it, then gives an ordered answer, a 401 or
 * nothing.
 */
#include "standin/ServiceGate.hpp"

namespace standin {

void ServiceGate::OrderAnswer(std::optional<OrderedAnswer> answer) {
    std::lock_guard lock(mutex_);
    ordered_ = std::move(answer);
}

std::optional<ServiceResponse> ServiceGate::Screen(const ServiceRequest& request) {
    // This is recorded before the lock is taken, so refused and ordered requests are kept as well.
    requests_.Record(request);
    std::lock_guard lock(mutex_);
    if (ordered_)
        return OrderedResponse(*ordered_);
    if (!CarriesMakerCredentials(request))
        return TextResponse(401, "Unauthorized\n", "no or wrong credentials");
    return std::nullopt;
}

} // namespace standin
