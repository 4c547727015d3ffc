/*
 * Tests the project-data service with requests built as they would arrive at its path. A
 * parameterised test sends a body with an Authorization value, then checks the status, the answer
 * body and the raw request the service recorded. A second test checks that an answer ordered in
 * advance is returned in place of the service's own.
 */
#include "standin/projectdata/ProjectDataService.hpp"

#include "PostedRequests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using standin::ProjectDataService;
using standin::ServiceRequest;
using standintest::AnswerCase;
using standintest::makerCredentials;

namespace {

// The credentials go into a lowercase "authorization" field, so the head PostRequest writes is
// exactly the text the recorded-request check rebuilds.
ServiceRequest Request(std::string body, std::string authorization) {
    return standintest::PostRequest(standin::projectDataPath, {{"authorization", std::move(authorization)}},
                                    std::move(body));
}

class ProjectDataAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ProjectDataAnswerTest, AnswersAProjectIdForAnObjectWithCredentials) {
    ProjectDataService service;
    service.SetProjectId("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
    const auto response = service.Answer(Request(GetParam().body, GetParam().authorization));
    EXPECT_EQ(GetParam().status, response.status);
    EXPECT_EQ(GetParam().answer, response.body);
    // The service records each request as its head followed by its body, so one Answer call leaves
    // exactly one entry, even when the request is refused with 400 or 401.
    EXPECT_EQ(std::vector<std::string>{"POST /api/projectdata HTTP/1.1\r\nauthorization: " +
                                       GetParam().authorization + "\r\n\r\n" + GetParam().body},
              service.Requests().All());
}

// The lambda names each instance after its case, so gtest reports Object, Array and
// WrongCredentials rather than numeric indices.
INSTANTIATE_TEST_SUITE_P(
    Requests, ProjectDataAnswerTest,
    ::testing::Values(AnswerCase{"Object", R"({"ProjectName":null})", makerCredentials, 201,
                                 R"({"ProjectId":"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"})"},
                      AnswerCase{"Array", "[]", makerCredentials, 400, "Bad Request\n"},
                      AnswerCase{"WrongCredentials", "{}", "Basic Zm9yZXN0", 401, "Unauthorized\n"}),
    [](const auto& info) { return info.param.name; });

TEST(ProjectDataServiceTest, AnswersWhatATestOrders) {
    ProjectDataService service;
    // Once an answer is ordered, it comes back with its own status and body, not the 201 with a
    // project id.
    service.OrderAnswer(standin::OrderedAnswer{200, "application/json", R"({"ProjectId":"x"})"});
    const auto response = service.Answer(Request("{}", makerCredentials));
    EXPECT_EQ(200, response.status);
    EXPECT_EQ(R"({"ProjectId":"x"})", response.body);
}

} // namespace
