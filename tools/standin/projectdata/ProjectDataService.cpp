/*
 * Answers POSTs at projectDataPath: the gate screens each request first, then a body that is a
 * JSON object gets 201 with the current project id, and any other body gets 400. The id is read
 * and the answer built under the same lock that SetProjectId takes, so an id set on another thread
 * is never half seen.
 */
#include "standin/projectdata/ProjectDataService.hpp"

#include <rapidjson/document.h>

namespace standin {

void ProjectDataService::SetProjectId(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    projectId_ = projectId;
}

void ProjectDataService::AddRoutes(ServiceRouter& router, std::shared_ptr<ProjectDataService> service) {
    router.Add("POST", projectDataPath, [service](const ServiceRequest& request, std::string_view) {
        return service->Answer(request);
    });
}

ServiceResponse ProjectDataService::Answer(const ServiceRequest& request) {
    // A screened request (no credentials, or an ordered answer) returns here before the lock is
    // taken or the body is parsed.
    if (auto screened = gate_.Screen(request))
        return *screened;
    std::lock_guard lock(mutex_);
    rapidjson::Document sent;
    sent.Parse(request.body.c_str(), request.body.size());
    if (sent.HasParseError() || !sent.IsObject())
        return TextResponse(400, "Bad Request\n", "the body is no JSON object");
    ServiceResponse response;
    response.status = 201;
    response.contentType = "application/json; charset=utf-8";
    response.body = "{\"ProjectId\":\"" + projectId_ + "\"}";
    // The log shows what the add-on shared.
    response.note = "received " + request.body;
    return response;
}

} // namespace standin
