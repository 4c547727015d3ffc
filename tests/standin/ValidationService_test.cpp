/*
 * Checks the validation service's answers to posted lists of texture ids against states set per
 * test: status codes, JSON bodies and credential checks. Each test gets a fresh service with one
 * valid and one removed id. The parameterized cases state that distinct known ids come back once
 * each, in the order first asked and in upper case. Unknown ids are left out, malformed bodies
 * give 400, and missing or wrong credentials give 401. A separate test shows that an answer
 * ordered by a test overrides all of this, and that each request is recorded as raw HTTP text.
 */
#include "standin/validation/ValidationService.hpp"

#include "PostedRequests.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using standin::ServiceRequest;
using standin::ValidationService;
using standintest::AnswerCase;

namespace {

constexpr const char* credentials = standintest::makerCredentials;
constexpr const char* idA = "6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7";
constexpr const char* idB = "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D";

// Posts the body to the validation path with the maker's credentials unless a case passes other
// ones; an empty string still sends an empty Authorization field.
ServiceRequest Request(std::string body, std::string authorization = credentials) {
    return standintest::PostRequest(standin::validationPath,
                                    {{"Host", "localhost"}, {"Authorization", std::move(authorization)}},
                                    std::move(body));
}

class ValidationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One id with an expiry and one without, so answers show both with and without ValidUntil.
        service.SetState(idA, {"Valid", "2040-01-31T00:00:00Z"});
        service.SetState(idB, {"Removed", std::nullopt});
    }
    ValidationService service;
};

class ValidationAnswerTest : public ValidationServiceTest,
                             public ::testing::WithParamInterface<AnswerCase> {};

// One item per distinct id with a state, in the order first asked; ids read in any letter case.
TEST_P(ValidationAnswerTest, AnswersTheStatesOfTheIdsAsked) {
    // Each case posts exactly once, so the service must record one request whatever the answer
    // was.
    const auto response = service.Answer(Request(GetParam().body, GetParam().authorization));
    EXPECT_EQ(GetParam().status, response.status);
    EXPECT_EQ(GetParam().answer, response.body);
    EXPECT_EQ(1u, service.Requests().Count());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ValidationAnswerTest,
    ::testing::Values(
        AnswerCase{
            "TwoIds", R"(["1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d","6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7"])",
            credentials, 200,
            R"([{"Id":"1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D","State":"Removed"},)"
            R"({"Id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","State":"Valid","ValidUntil":"2040-01-31T00:00:00Z"}])"},
        AnswerCase{
            "DuplicatesAnsweredOnce",
            R"(["6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7"])", credentials,
            200,
            R"([{"Id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","State":"Valid","ValidUntil":"2040-01-31T00:00:00Z"}])"},
        AnswerCase{"UnknownId", R"(["00000000-0000-0000-0000-000000000001"])", credentials, 200, "[]"},
        AnswerCase{"NoArray", R"({"Id":"x"})", credentials, 400, "Bad Request\n"},
        AnswerCase{"NoJson", "[", credentials, 400, "Bad Request\n"},
        AnswerCase{"NoTextElement", "[1]", credentials, 400, "Bad Request\n"},
        AnswerCase{"WrongCredentials", "[]", "Basic eDp5", 401, "Unauthorized\n"},
        AnswerCase{"NoCredentials", "[]", "", 401, "Unauthorized\n"}),
    [](const auto& info) { return info.param.name; });

// An ordered answer wins even over wrong credentials. The request is kept as received: request
// line, fields in the order given, blank line, then the body.
TEST_F(ValidationServiceTest, RecordsRequestsAsReceivedAndAnswersWhatATestOrders) {
    service.OrderAnswer(standin::OrderedAnswer{500, "text/html", "<html>down</html>"});
    const auto response = service.Answer(Request("[]", "Basic eDp5"));
    EXPECT_EQ(500, response.status);
    EXPECT_EQ("text/html", response.contentType);
    EXPECT_EQ("<html>down</html>", response.body);
    EXPECT_EQ(std::vector<std::string>{"POST /api/textures/validate HTTP/1.1\r\nHost: localhost\r\n"
                                       "Authorization: Basic eDp5\r\n\r\n[]"},
              service.Requests().All());
}

} // namespace
