#pragma once

#include "standin/ServiceGate.hpp"
#include "standin/ServiceRouter.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace standin {

// The path of the maker's project-data service.
inline constexpr const char* projectDataPath = "/api/projectdata";

// The maker's project-data service. A POST with the maker's credentials and a JSON object as its body is
// answered 201 with {"ProjectId":"<id>"}, the id set last; without the credentials 401, with a body that
// is no JSON object 400. A test may order any other answer instead. Every request is recorded as received.
class ProjectDataService {
public:
    // The id the next answers carry.
    void SetProjectId(const std::string& projectId);
    // From now on every request gets this answer (after being recorded); nothing restores the service's own.
    void OrderAnswer(std::optional<OrderedAnswer> answer) { gate_.OrderAnswer(std::move(answer)); }

    const RecordedRequests& Requests() const { return gate_.Requests(); }
    RecordedRequests& Requests() { return gate_.Requests(); }

    static void AddRoutes(ServiceRouter& router, std::shared_ptr<ProjectDataService> service);

    ServiceResponse Answer(const ServiceRequest& request);

private:
    mutable std::mutex mutex_;
    std::string projectId_ = "5B0E1D6A-3C44-4F1E-9A57-2E6B8C0D4F11";
    ServiceGate gate_;
};

} // namespace standin
