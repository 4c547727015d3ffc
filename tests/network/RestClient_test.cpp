#include "network/RestClient.hpp"
#include "testing/LoopbackTlsServer.hpp"
#include "testing/Port443Binding.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestRootCertificates.hpp"

#include "models/ServiceModels.hpp"

#include "GSRoot/Guid.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The client always talks to port 443, so these tests serve on 127.0.0.1:443 (which needs root, as CI has);
// "Port443" in the suite names makes CTest run them one at a time.
namespace {

using zvtest::LoopbackTlsServer;
using zvtest::MakeHttpResponse;

using UpdateReply = GS::Array<veltrano::models::UpdateResponseItem>;
using veltrano::models::ProjectResponse;

class RestClientOnPort443Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = std::make_unique<zvtest::TestCertificateAuthority>("Zorvane Test Root");
        zvtest::AddTestRootCertificate(root->CertificatePem());
    }
    static void TearDownTestSuite() {
        zvtest::ClearTestRootCertificates();
        root.reset();
    }

    // Serves on 127.0.0.1:443 with a certificate for "localhost"; skips the test where the port cannot
    // be had (not root), or fails it under CI.
    void Serve(const std::string& response,
               std::optional<zvtest::KeyAndCertificate> identity = std::nullopt) {
        ZV_BIND_PORT_443(server = std::make_unique<LoopbackTlsServer>(identity ? *identity : root->Issue({}),
                                                                      "127.0.0.1", 443));
        server->SetResponse(response);
    }

    static inline std::unique_ptr<zvtest::TestCertificateAuthority> root;
    std::unique_ptr<LoopbackTlsServer> server;
};

constexpr const char* authorization = "Basic dGVzdHVzZXI6dGVzdHBhc3N3b3JkMTIzNDU2Nzg=";

// The scheme and port of the address play no part: the request goes over TLS to 443 of its host, with
// path and query as target.
struct AddressCase {
    std::string address;
    std::string requestLine;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.address;
}

class RestClientOnPort443AddressTest : public RestClientOnPort443Test,
                                       public ::testing::WithParamInterface<AddressCase> {};

TEST_P(RestClientOnPort443AddressTest, PostGoesToPort443WithPathQueryAndFieldsInOrder) {
    Serve(MakeHttpResponse(200, "OK", "[]"));
    if (IsSkipped() || HasFatalFailure())
        return;
    RestClient client;
    client.headers.Add("Authorization", authorization);

    const RestResult<UpdateReply> result =
        client.Post<UpdateReply>(IO::URI::URI(GetParam().address), R"(["Fußweg ő"])");

    EXPECT_EQ(result.status, 200);
    ASSERT_EQ(server->Requests().size(), 1u);
    EXPECT_EQ(server->Requests()[0], GetParam().requestLine +
                                         "Host: localhost\r\n"
                                         "User-Agent: Boost.Beast/313\r\n"
                                         "Content-Length: 14\r\n"
                                         "Authorization: Basic dGVzdHVzZXI6dGVzdHBhc3N3b3JkMTIzNDU2Nzg=\r\n"
                                         "Content-Type: application/json\r\n"
                                         "\r\n"
                                         "[\"Fu\xC3\x9Fweg \xC5\x91\"]");
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RestClientOnPort443AddressTest,
    ::testing::Values(AddressCase{"http://localhost:8080/api/v1/validate?lang=de&x=1",
                                  "POST /api/v1/validate?lang=de&x=1 HTTP/1.1\r\n"},
                      AddressCase{"https://localhost/api/projects", "POST /api/projects HTTP/1.1\r\n"},
                      AddressCase{"https://user@localhost:443", "POST / HTTP/1.1\r\n"}));

TEST_F(RestClientOnPort443Test, TableEntriesGoOutInTheTablesOrderBeforeContentType) {
    Serve(MakeHttpResponse(201, "Created", "{}"));
    if (IsSkipped() || HasFatalFailure())
        return;
    RestClient emptyTable;
    emptyTable.Post<ProjectResponse>(IO::URI::URI("https://localhost/p"), "{}");
    RestClient twoEntries;
    twoEntries.headers.Add("X-Second", "2");
    twoEntries.headers.Add("Authorization", authorization);
    twoEntries.Post<ProjectResponse>(IO::URI::URI("https://localhost/p"), "{}");

    ASSERT_EQ(server->Requests().size(), 2u);
    EXPECT_EQ(server->Requests()[0], "POST /p HTTP/1.1\r\n"
                                     "Host: localhost\r\n"
                                     "User-Agent: Boost.Beast/313\r\n"
                                     "Content-Length: 2\r\n"
                                     "Content-Type: application/json\r\n"
                                     "\r\n"
                                     "{}");
    EXPECT_EQ(server->Requests()[1], "POST /p HTTP/1.1\r\n"
                                     "Host: localhost\r\n"
                                     "User-Agent: Boost.Beast/313\r\n"
                                     "Content-Length: 2\r\n"
                                     "X-Second: 2\r\n"
                                     "Authorization: Basic dGVzdHVzZXI6dGVzdHBhc3N3b3JkMTIzNDU2Nzg=\r\n"
                                     "Content-Type: application/json\r\n"
                                     "\r\n"
                                     "{}");
}

// The response text is parsed whatever the status; what is not the expected JSON gives an empty list or
// a default reply.
struct ReplyCase {
    std::string name;
    int status;
    std::string body;
    std::vector<std::string> textureIds; // as the list's items give them back
    std::optional<std::string> projectId;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class RestClientOnPort443ReplyTest : public RestClientOnPort443Test, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(RestClientOnPort443ReplyTest, ResponseTextIsParsedWhateverTheStatus) {
    const ReplyCase& c = GetParam();
    Serve(MakeHttpResponse(c.status, "Status", c.body, {{"Content-Type", "text/html"}}));
    if (IsSkipped() || HasFatalFailure())
        return;
    const RestClient client;

    const auto list = client.Post<UpdateReply>(IO::URI::URI("https://localhost/v"), "[]");
    EXPECT_EQ(list.status, c.status);
    std::vector<std::string> ids;
    for (const veltrano::models::UpdateResponseItem& item : list.getReply())
        ids.push_back(item.Id.value ? item.Id.value->ToUniString().ToUtf8() : "(unset)");
    EXPECT_EQ(ids, c.textureIds);

    const auto object = client.Post<ProjectResponse>(IO::URI::URI("https://localhost/p"), "{}");
    EXPECT_EQ(object.status, c.status);
    const std::optional<GS::Guid> projectId = object.getReply().ProjectId.value;
    EXPECT_EQ(projectId.has_value(), c.projectId.has_value());
    if (projectId && c.projectId) {
        EXPECT_EQ(*projectId, GS::Guid(c.projectId->c_str()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RestClientOnPort443ReplyTest,
    ::testing::Values(
        ReplyCase{"ListOfTwo", 200,
                  R"([{"Id":"5b1c0d2e-3f40-4a51-8b62-7c83d94ea5f6","State":"valid"},)"
                  R"({"Id":"00112233-4455-6677-8899-aabbccddeeff","State":"withdrawn"}])",
                  {GS::Guid("5b1c0d2e-3f40-4a51-8b62-7c83d94ea5f6").ToUniString().ToUtf8(),
                   GS::Guid("00112233-4455-6677-8899-aabbccddeeff").ToUniString().ToUtf8()},
                  std::nullopt},
        ReplyCase{"Object", 201, R"({"ProjectId":"0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9"})", {},
                  "0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9"},
        ReplyCase{"HtmlErrorPage", 500, "<html><body><h1>500 Internal Server Error</h1></body></html>", {},
                  std::nullopt},
        ReplyCase{"EmptyBody", 204, "", {}, std::nullopt},
        ReplyCase{"TruncatedJson", 200, R"([{"Id":"5b1c0d2e-3f40-4a51-8b62-7c83d94ea5f6")", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST_F(RestClientOnPort443Test, TransportFailureGivesMinusOneAndAnEmptyReply) {
    // A server the client must not trust ends the exchange at the handshake.
    Serve(MakeHttpResponse(200, "OK", R"([{"Id":"5b1c0d2e-3f40-4a51-8b62-7c83d94ea5f6"}])"), zvtest::MakeSelfSignedCertificate({}));
    if (IsSkipped() || HasFatalFailure())
        return;
    const RestClient client;

    const auto list = client.Post<UpdateReply>(IO::URI::URI("https://localhost/v"), "[]");
    EXPECT_EQ(list.status, -1);
    EXPECT_EQ(list.getReply().GetSize(), 0u);
    const auto object = client.Post<ProjectResponse>(IO::URI::URI("https://localhost/p"), "{}");
    EXPECT_EQ(object.status, -1);
    EXPECT_FALSE(object.getReply().ProjectId.value.has_value());
    EXPECT_TRUE(server->Requests().empty());
}

} // namespace
