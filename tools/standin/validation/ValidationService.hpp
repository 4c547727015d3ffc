#pragma once

#include "standin/ServiceGate.hpp"
#include "standin/ServiceRouter.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace standin {

// The path of the maker's texture-validation service.
inline constexpr const char* validationPath = "/api/textures/validate";

// The maker's texture-validation service. A POST carries a JSON array of TextureIds; the answer is a JSON
// array with one object per distinct TextureId that has a state, in the order first asked:
//   {"Id":"<TextureId as set>","State":"<state>","ValidUntil":"<date>"}
// with "ValidUntil" left out when the state has no date. Any state text may be set ("Valid", "Removed",
// "ToUpdate", or any other). A request without the maker's credentials gets 401, a body that is no array
// of texts 400. A test may order any other answer instead. Every request is recorded as received.
class ValidationService {
public:
    struct TextureState {
        std::string state;
        std::optional<std::string> validUntil; // as it goes out, e.g. "2040-01-31T00:00:00Z"
    };

    // The state the service reports for the texture; TextureIds are matched ignoring letter case.
    void SetState(const std::string& textureId, TextureState state);
    void ClearStates();
    // From now on every request gets this answer (after being recorded); nothing restores the service's own.
    void OrderAnswer(std::optional<OrderedAnswer> answer) { gate_.OrderAnswer(std::move(answer)); }

    const RecordedRequests& Requests() const { return gate_.Requests(); }
    RecordedRequests& Requests() { return gate_.Requests(); }

    // The service's route; the router keeps the service alive.
    static void AddRoutes(ServiceRouter& router, std::shared_ptr<ValidationService> service);

    ServiceResponse Answer(const ServiceRequest& request);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, TextureState>> states_; // upper-case id -> (id, state)
    ServiceGate gate_;
};

} // namespace standin
