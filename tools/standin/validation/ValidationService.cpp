/*
 * Answers POSTs at validationPath with the states set for the TextureIds asked. States are keyed
 * by the id in upper case, and each keeps the id as it was set, so a lookup in any letter case
 * finds it and the answer shows the spelling that was set. The gate screens each request before
 * the lock is taken; parsing and lookup then run under mutex_, so SetState and ClearStates on
 * other threads never interleave with an answer.
 */
#include "standin/validation/ValidationService.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <vector>

namespace standin {

namespace {

std::string UpperCase(std::string text) {
    // The cast to unsigned char keeps toupper's argument in range for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

void ValidationService::SetState(const std::string& textureId, TextureState state) {
    std::lock_guard lock(mutex_);
    // Setting the same id again in another letter case replaces the entry, and the answer then
    // shows the latest spelling.
    states_[UpperCase(textureId)] = {textureId, std::move(state)};
}

void ValidationService::ClearStates() {
    std::lock_guard lock(mutex_);
    states_.clear();
}

void ValidationService::AddRoutes(ServiceRouter& router, std::shared_ptr<ValidationService> service) {
    router.Add("POST", validationPath, [service](const ServiceRequest& request, std::string_view) {
        return service->Answer(request);
    });
}

ServiceResponse ValidationService::Answer(const ServiceRequest& request) {
    if (auto screened = gate_.Screen(request))
        return *screened;
    std::lock_guard lock(mutex_);

    rapidjson::Document asked;
    asked.Parse(request.body.c_str(), request.body.size());
    if (asked.HasParseError() || !asked.IsArray())
        return TextResponse(400, "Bad Request\n", "the body is no JSON array");
    // Each id answered once, in the order first asked; found through a set, so that a long request costs
    // the stand-in no more than its length.
    std::vector<std::string> ids;
    std::unordered_set<std::string> askedIds;
    for (const auto& element : asked.GetArray()) {
        if (!element.IsString())
            return TextResponse(400, "Bad Request\n", "an element is no text");
        std::string id = UpperCase(element.GetString());
        // Example: ["ab","AB","cd"] gives the ids AB and CD, because the second element only
        // repeats the first.
        if (askedIds.insert(id).second)
            ids.push_back(std::move(id));
    }

    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    writer.StartArray();
    for (const std::string& id : ids) {
        const auto found = states_.find(id);
        // Ids with no state are left out, so a request that asks only for unknown ids gets an
        // empty array.
        if (found == states_.end())
            continue;
        const auto& [givenId, state] = found->second;
        writer.StartObject();
        writer.Key("Id");
        // The id is written as it was set, not as the request spelled it.
        writer.String(givenId.c_str());
        writer.Key("State");
        writer.String(state.state.c_str());
        if (state.validUntil) {
            writer.Key("ValidUntil");
            writer.String(state.validUntil->c_str());
        }
        writer.EndObject();
    }
    writer.EndArray();
    ServiceResponse response;
    response.contentType = "application/json; charset=utf-8";
    response.body = text.GetString();
    return response;
}

} // namespace standin
