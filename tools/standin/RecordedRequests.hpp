#pragma once

#include "standin/ServiceExchange.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// The requests a service received, each exactly as it arrived: request line, header fields in order, the
// empty line, then the body's bytes. Written on the server's thread, read on any other.
class RecordedRequests {
public:
    void Record(const ServiceRequest& request);
    std::vector<std::string> All() const;
    std::size_t Count() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// An answer that a test orders instead of the service's own: any status with any body.
struct OrderedAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};

// Whether the request carries the "Authorization" value that the maker gave the add-on.
bool CarriesMakerCredentials(const ServiceRequest& request);

// The response for an ordered answer.
ServiceResponse OrderedResponse(const OrderedAnswer& answer);

} // namespace standin
