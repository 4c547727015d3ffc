#include "standin/projectdata/ProjectDataService.hpp"

#include <gtest/gtest.h>

#include <string>

using standin::ProjectDataService;
using standin::ServiceRequest;

namespace {

ServiceRequest Request(std::string body, std::string authorization) {
    ServiceRequest request;
    request.method = "POST";
    request.target = request.path = standin::projectDataPath;
    request.headers = {{"authorization", authorization}};
    request.head = "POST /api/projectdata HTTP/1.1\r\nauthorization: " + authorization + "\r\n\r\n";
    request.body = std::move(body);
    return request;
}

struct AnswerCase {
    std::string name;
    std::string body;
    std::string authorization;
    int status;
    std::string answer;
};

class ProjectDataAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ProjectDataAnswerTest, AnswersAProjectIdForAnObjectWithCredentials) {
    ProjectDataService service;
    service.SetProjectId("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
    const auto response = service.Answer(Request(GetParam().body, GetParam().authorization));
    EXPECT_EQ(GetParam().status, response.status);
    EXPECT_EQ(GetParam().answer, response.body);
    EXPECT_EQ(std::vector<std::string>{"POST /api/projectdata HTTP/1.1\r\nauthorization: " +
                                       GetParam().authorization + "\r\n\r\n" + GetParam().body},
              service.Requests().All());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ProjectDataAnswerTest,
    ::testing::Values(AnswerCase{"Object", R"({"ProjectName":null})", "Basic Zm9yZXN0OmxhbnRlcm4zMDQwQVg=",
                                 201, R"({"ProjectId":"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"})"},
                      AnswerCase{"Array", "[]", "Basic Zm9yZXN0OmxhbnRlcm4zMDQwQVg=", 400, "Bad Request\n"},
                      AnswerCase{"WrongCredentials", "{}", "Basic Zm9yZXN0", 401, "Unauthorized\n"}),
    [](const auto& info) { return info.param.name; });

TEST(ProjectDataServiceTest, AnswersWhatATestOrders) {
    ProjectDataService service;
    service.OrderAnswer(standin::OrderedAnswer{200, "application/json", R"({"ProjectId":"x"})"});
    const auto response = service.Answer(Request("{}", "Basic Zm9yZXN0OmxhbnRlcm4zMDQwQVg="));
    EXPECT_EQ(200, response.status);
    EXPECT_EQ(R"({"ProjectId":"x"})", response.body);
}

} // namespace
