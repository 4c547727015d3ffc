/*
 * Keeps every request a service receives as one string, head then body, behind a mutex so that the
 * server's thread can record while a test reads. It also checks a request's Authorization value
 * against the maker's account and turns an ordered answer into a response.
 */
#include "standin/RecordedRequests.hpp"

namespace standin {

namespace {

// The account the maker set up for the add-on, as the add-on must present it.
constexpr const char* makerCredentials = "Basic Zm9yZXN0OmxhbnRlcm4zMDQwQVg=";

} // namespace

void RecordedRequests::Record(const ServiceRequest& request) {
    std::lock_guard lock(mutex_);
    // The head already ends with the empty line, so appending the body gives the request exactly
    // as it arrived.
    requests_.push_back(request.head + request.body);
}

std::vector<std::string> RecordedRequests::All() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t RecordedRequests::Count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void RecordedRequests::Clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool CarriesMakerCredentials(const ServiceRequest& request) {
    const auto value = request.Header("Authorization");
    return value && *value == makerCredentials;
}

ServiceResponse OrderedResponse(const OrderedAnswer& answer) {
    ServiceResponse response;
    response.status = answer.status;
    response.contentType = answer.contentType;
    response.body = answer.body;
    response.note = "ordered by the test";
    return response;
}

} // namespace standin
