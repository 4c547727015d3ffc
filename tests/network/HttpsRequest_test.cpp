/*
 * Runs HttpsRequest's Post and Download against LoopbackTlsServer and StandinService on this
 * machine. It checks the status and text each returns, the received header fields, the bytes
 * written to the destination file and the exact request bytes the server saw. Failures come back
 * as status -1, with a text joining a step's message to the error's own, or as 0 where the host
 * name is refused before connecting. The fixture makes a trusted and an untrusted root, trusts
 * only the first through AddTestRootCertificate, and gives each test a fresh folder. Parameterized
 * suites cover statuses, certificates, stalls and download limits.
 */
#include "network/HttpsRequest.hpp"
#include "network/NetworkTimeLimits.hpp"
#include "standin/StandinService.hpp"
#include "standin/TexturePackageRoutes.hpp"
#include "testing/LoopbackTlsServer.hpp"
#include "testing/TestHostAddresses.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestRootCertificates.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zvtest::KeyAndCertificate;
using zvtest::LoopbackTlsServer;
using zvtest::MakeHttpResponse;
using zvtest::ServerConduct;

constexpr std::size_t MiB = 1024 * 1024;

// A file that does not exist reads as an empty string, which lets tests expect "" where nothing
// was written.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Opening the stream truncates the file, so afterwards it holds exactly content.
void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A root that the client trusts through the test seam, and one it does not; made once per program.
class HttpsRequestTest : public ::testing::Test {
public:
    // Public so the lambdas in the parameter lists, which sit outside the class, can issue
    // certificates from the roots.
    static const zvtest::TestCertificateAuthority& Trusted() { return *trustedRoot; }
    static const zvtest::TestCertificateAuthority& Untrusted() { return *untrustedRoot; }

protected:
    static void SetUpTestSuite() {
        trustedRoot = std::make_unique<zvtest::TestCertificateAuthority>("Zorvane Test Root");
        untrustedRoot = std::make_unique<zvtest::TestCertificateAuthority>("Zorvane Unknown Root");
        // Only the first root is trusted; the second issues certificates the client must refuse.
        zvtest::AddTestRootCertificate(trustedRoot->CertificatePem());
    }
    static void TearDownTestSuite() {
        // Trust is cleared before the roots are freed, so no later suite inherits them.
        zvtest::ClearTestRootCertificates();
        trustedRoot.reset();
        untrustedRoot.reset();
    }

    void SetUp() override {
        // Named after the process and the test, and emptied first, so a folder left by an earlier
        // run cannot affect the result.
        folder = fs::temp_directory_path() /
                 ("zv-https-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A server for "localhost" and 127.0.0.1 under the trusted root, answering with response.
    static std::unique_ptr<LoopbackTlsServer> StartServer(const std::string& response) {
        auto server = std::make_unique<LoopbackTlsServer>(trustedRoot->Issue({}));
        server->SetResponse(response);
        return server;
    }

    static HttpsRequest RequestTo(const LoopbackTlsServer& server, const std::string& target,
                                  const std::string& host = "localhost") {
        // The port is passed as text, taken from the port the server is bound to.
        return HttpsRequest(host, target, std::to_string(server.Port()), 11);
    }

    static inline std::unique_ptr<zvtest::TestCertificateAuthority> trustedRoot;
    static inline std::unique_ptr<zvtest::TestCertificateAuthority> untrustedRoot;
    fs::path folder;
};

// Responses of any status come back with their bodies, from both kinds of request; a redirect is not
// followed.
struct StatusCase {
    int status;
    std::string reason;
    std::string body;
    HeaderFields extraFields;
};

// Lets gtest name a failing case by its status instead of printing the struct's bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.status;
}

class HttpsRequestStatusTest : public HttpsRequestTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpsRequestStatusTest, PostAndDownloadReturnStatusAndBody) {
    const StatusCase& c = GetParam();
    const auto server = StartServer(MakeHttpResponse(c.status, c.reason, c.body, c.extraFields));

    // Post keeps the body in text for any status, error statuses included.
    const HttpsPostResult posted = RequestTo(*server, "/api/check").Post("{}");
    EXPECT_EQ(posted.status, c.status);
    EXPECT_EQ(posted.text, c.body);

    // Download writes the body to the file for any status and, by default, also returns it as
    // text.
    const HttpsDownloadResult downloaded = RequestTo(*server, "/files/a.zip").Download((folder / "a.zip").string());
    EXPECT_EQ(downloaded.status, c.status);
    EXPECT_EQ(downloaded.text, c.body);
    EXPECT_EQ(ReadFile(folder / "a.zip"), c.body);
    // One connection per call; nothing is kept open between the two calls.
    EXPECT_EQ(server->AcceptedConnections(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpsRequestStatusTest,
    ::testing::Values(StatusCase{200, "OK", R"([{"textureId":"a1"}])", {}},
                      StatusCase{201, "Created", R"({"projectId":"p-7"})", {}},
                      StatusCase{404, "Not Found", "<html><body>Not Found</body></html>", {}},
                      StatusCase{500, "Internal Server Error", "<html><body>Oops</body></html>", {}},
                      StatusCase{302, "Found", "moved", {{"Location", "https://localhost/elsewhere"}}}));

// Added fields follow the client's own in the order added; a field whose name is already there goes out
// beside it.
TEST_F(HttpsRequestTest, PostSendsItsFieldsInOrderAndAddedFieldsAsAdded) {
    const auto server = StartServer(MakeHttpResponse(200, "OK", "done"));
    // The query string is sent unchanged as part of the target.
    HttpsRequest request = RequestTo(*server, "/api/items?lang=de&x=1");
    request.AddHeader("X-Trace", "one");
    request.AddHeader("X-Trace", "two");
    request.AddHeader("User-Agent", "second agent");

    const HttpsPostResult result = request.Post(R"({"a":1})");

    EXPECT_EQ(result.status, 200);
    ASSERT_EQ(server->Requests().size(), 1u);
    // Host and the library's User-Agent come first, and the added User-Agent goes beside it
    // instead of replacing it. Content-Length 7 is the length of {"a":1}. The two X-Trace fields
    // keep the order they were added in.
    EXPECT_EQ(server->Requests()[0], "POST /api/items?lang=de&x=1 HTTP/1.1\r\n"
                                     "Host: localhost\r\n"
                                     "User-Agent: Boost.Beast/313\r\n"
                                     "User-Agent: second agent\r\n"
                                     "Content-Length: 7\r\n"
                                     "X-Trace: one\r\n"
                                     "X-Trace: two\r\n"
                                     "\r\n"
                                     R"({"a":1})");
}

TEST_F(HttpsRequestTest, EmptyPostSendsZeroLengthAndDownloadSendsNoLength) {
    const auto server = StartServer(MakeHttpResponse(200, "OK", ""));
    HttpsRequest request = RequestTo(*server, "/files/a.zip");
    request.AddHeader("Accept", "*/*");

    // The field added once is sent by both calls, so added fields stay on the object.
    request.Post("");
    request.Download((folder / "a.zip").string());

    ASSERT_EQ(server->Requests().size(), 2u);
    // A POST without a body still states Content-Length 0.
    EXPECT_EQ(server->Requests()[0], "POST /files/a.zip HTTP/1.1\r\n"
                                     "Host: localhost\r\n"
                                     "User-Agent: Boost.Beast/313\r\n"
                                     "Content-Length: 0\r\n"
                                     "Accept: */*\r\n"
                                     "\r\n");
    // The GET of a download has no body and so no Content-Length.
    EXPECT_EQ(server->Requests()[1], "GET /files/a.zip HTTP/1.1\r\n"
                                     "Host: localhost\r\n"
                                     "User-Agent: Boost.Beast/313\r\n"
                                     "Accept: */*\r\n"
                                     "\r\n");
}

TEST_F(HttpsRequestTest, HostNameTheTlsLibraryRefusesEndsWithStatusZeroAndSendsNothing) {
    const auto server = StartServer(MakeHttpResponse(200, "OK", "never"));
    // An empty host would otherwise be looked up as the local machine and reach the server.
    for (const std::string& host : {std::string(), std::string(256, 'a')}) {
        // Hosts of 0 and 256 bytes are both refused before any socket is opened.
        const HttpsRequest request = RequestTo(*server, "/api/check", host);
        const HttpsPostResult posted = request.Post("{}");
        // Status 0, not -1, marks a request that never got as far as a connection.
        EXPECT_EQ(posted.status, 0) << host.size();
        EXPECT_EQ(posted.text, "") << host.size();
        const HttpsDownloadResult downloaded = request.Download((folder / "a.zip").string());
        EXPECT_EQ(downloaded.status, 0) << host.size();
        EXPECT_EQ(downloaded.text, "") << host.size();
        // No header fields are returned when nothing was received.
        EXPECT_TRUE(downloaded.headers.empty());
    }
    // None of the four calls reached the server, not even as a connection attempt.
    EXPECT_EQ(server->AcceptedConnections(), 0);
}

TEST_F(HttpsRequestTest, HostThatCannotBeLookedUpFailsToResolve) {
    // A label longer than 63 bytes cannot be put into a DNS query, so the lookup fails on this machine
    // without asking any name server.
    const HttpsRequest request(std::string(64, 'x') + ".invalid", "/", "443", 11);
    const HttpsPostResult result = request.Post("{}");
    // -1 marks a failure on the way; the lookup's own message follows the prefix, so the text is
    // longer than the prefix alone.
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.text.starts_with("failed to resolve url")) << result.text;
    EXPECT_GT(result.text.size(), std::string("failed to resolve url").size()) << result.text;
}

TEST_F(HttpsRequestTest, RefusedConnectionFailsToConnect) {
    unsigned short port = 0;
    {
        // A port that was free a moment ago and has nobody listening on it.
        boost::asio::io_context context;
        // Binding port 0 lets the system choose a free port. The acceptor closes at the end of the
        // scope, so nobody listens there when the request connects.
        boost::asio::ip::tcp::acceptor probe(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = probe.local_endpoint().port();
    }
    const HttpsPostResult result = HttpsRequest("127.0.0.1", "/", std::to_string(port), 11).Post("{}");
    EXPECT_EQ(result.status, -1);
    // The step text and the system's message are joined without a separator.
    EXPECT_EQ(result.text, "failed to connect urlConnection refused");
}

// Certificates that must not be accepted for "localhost", each failing the handshake before anything is
// sent, and the ones that must.
struct CertificateCase {
    std::string name;
    // A function rather than a certificate, so the certificate is issued while the test runs,
    // after SetUpTestSuite has made the roots; the parameter values themselves are built before
    // that.
    std::function<KeyAndCertificate()> identity;
    std::string host;
    // True when the handshake must succeed for host.
    bool accepted;
};

void PrintTo(const CertificateCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpsRequestCertificateTest : public HttpsRequestTest,
                                    public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(HttpsRequestCertificateTest, HandshakeAcceptsOnlyATrustedValidCertificateForTheHost) {
    const CertificateCase& c = GetParam();
    LoopbackTlsServer server(c.identity());
    server.SetResponse(MakeHttpResponse(200, "OK", "secret"));

    // Built directly because the host differs from case to case.
    const HttpsRequest request(c.host, "/api/check", std::to_string(server.Port()), 11);
    const HttpsPostResult posted = request.Post("{}");
    const HttpsDownloadResult downloaded = request.Download((folder / "a.zip").string());

    if (c.accepted) {
        EXPECT_EQ(posted.status, 200) << posted.text;
        EXPECT_EQ(downloaded.status, 200) << downloaded.text;
        // Both calls reached the server, one request each.
        EXPECT_EQ(server.Requests().size(), 2u);
    } else {
        for (const auto& [status, text] :
             {std::pair(posted.status, posted.text), std::pair(downloaded.status, downloaded.text)}) {
            EXPECT_EQ(status, -1);
            // Both calls stop at the handshake, and the verification error appears in the text.
            EXPECT_TRUE(text.starts_with("failed on ssl handshake ")) << text;
            EXPECT_NE(text.find("certificate verify failed"), std::string::npos) << text;
        }
        // The server received no request, so the response body was never sent.
        EXPECT_TRUE(server.Requests().empty());
        // The destination is either absent or empty, and ReadFile gives "" for both.
        EXPECT_EQ(ReadFile(folder / "a.zip"), "");
    }
}

zvtest::CertificateOptions ForNames(std::vector<std::string> dnsNames, std::vector<std::string> ipAddresses) {
    zvtest::CertificateOptions options;
    // Without DNS names the common name falls back to "server"; otherwise it is the first DNS
    // name.
    options.commonName = dnsNames.empty() ? "server" : dnsNames.front();
    options.dnsNames = std::move(dnsNames);
    options.ipAddresses = std::move(ipAddresses);
    return options;
}

zvtest::CertificateOptions ValidBetween(std::chrono::hours from, std::chrono::hours until) {
    zvtest::CertificateOptions options;
    // The bounds are hours, which the cases give as negative for the past and positive for the
    // future.
    options.notBefore = from;
    options.notAfter = until;
    return options;
}

// The last argument names each test after its case, for example .../Expired.
INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsRequestCertificateTest,
    ::testing::Values(
        CertificateCase{"TrustedForLocalhost", [] { return HttpsRequestTest::Trusted().Issue({}); }, "localhost", true},
        CertificateCase{"TrustedForTheAddress",
                        [] { return HttpsRequestTest::Trusted().Issue(ForNames({}, {"127.0.0.1"})); }, "127.0.0.1",
                        true},
        CertificateCase{"UntrustedRoot", [] { return HttpsRequestTest::Untrusted().Issue({}); }, "localhost", false},
        CertificateCase{"SelfSigned", [] { return zvtest::MakeSelfSignedCertificate({}); }, "localhost", false},
        CertificateCase{"Expired",
                        [] {
                            // Valid only from 48 to 24 hours before now, so the certificate has
                            // expired.
                            return HttpsRequestTest::Trusted().Issue(
                                ValidBetween(std::chrono::hours(-48), std::chrono::hours(-24)));
                        },
                        "localhost", false},
        CertificateCase{"NotYetValid",
                        [] {
                            // Valid only from 24 to 48 hours after now, so the certificate is not
                            // yet valid.
                            return HttpsRequestTest::Trusted().Issue(
                                ValidBetween(std::chrono::hours(24), std::chrono::hours(48)));
                        },
                        "localhost", false},
        CertificateCase{"ForAnotherHost",
                        [] { return HttpsRequestTest::Trusted().Issue(ForNames({"other.example"}, {})); },
                        "localhost", false},
        CertificateCase{"ForAnotherAddress",
                        [] { return HttpsRequestTest::Trusted().Issue(ForNames({"localhost"}, {"127.0.0.2"})); },
                        "127.0.0.1", false}),
    [](const ::testing::TestParamInfo<CertificateCase>& info) { return info.param.name; });

// The head carries the same field twice in different letter case; the result keeps both, in the
// order and spelling received.
TEST_F(HttpsRequestTest, DownloadWritesTheBodyAndReturnsTheFieldsAsReceived) {
    const std::string body = "PK\x03\x04 package bytes \x00\xff";
    const auto server = StartServer("HTTP/1.1 200 OK\r\n"
                                    "Content-Type: application/zip\r\n"
                                    "x-request-id: 42\r\n"
                                    "X-Request-Id: 43\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n"
                                    "\r\n" + body);

    const HttpsDownloadResult result = RequestTo(*server, "/files/a.zip").Download((folder / "a.zip").string());

    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.text, body);
    EXPECT_EQ(ReadFile(folder / "a.zip"), body);
    // Content-Length is returned too, as a field like any other.
    const HeaderFields expected = {{"Content-Type", "application/zip"},
                                   {"x-request-id", "42"},
                                   {"X-Request-Id", "43"},
                                   {"Content-Length", std::to_string(body.size())}};
    EXPECT_EQ(result.headers, expected);
}

// Bytes that differ from place to place, so that a piece written twice, lost or out of order shows.
std::string VariedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

// A body of many network reads and many file blocks arrives whole; the text holds it only when asked for.
TEST_F(HttpsRequestTest, DownloadWritesALargeBodyWholeAndReadsItBackOnlyWhenAsked) {
    // 3 MiB plus 12345 bytes is an odd size, so the body fills no whole number of blocks and spans
    // many network reads.
    const std::string body = VariedBytes(3 * MiB + 12345);
    const auto server = StartServer(MakeHttpResponse(200, "OK", body));
    struct Case {
        DownloadText text;
        const char* file;
        bool readBack;
    };
    // ReadBack fills text from the written file; FileOnly leaves text empty.
    for (const Case c : {Case{DownloadText::ReadBack, "read-back.zip", true},
                         Case{DownloadText::FileOnly, "file-only.zip", false}}) {
        SCOPED_TRACE(c.file);
        const HttpsDownloadResult result =
            RequestTo(*server, "/files/a.zip").Download((folder / c.file).string(), c.text);
        EXPECT_EQ(result.status, 200);
        EXPECT_TRUE(ReadFile(folder / c.file) == body);
        EXPECT_EQ(result.text.size(), c.readBack ? body.size() : 0u);
        EXPECT_TRUE(result.text == (c.readBack ? body : std::string()));
        // The only field expected in the head is Content-Length.
        EXPECT_EQ(result.headers, (HeaderFields{{"Content-Length", std::to_string(body.size())}}));
    }
}

// The connection ends before the declared length: the file keeps every byte that arrived, also those that
// had not filled a whole block yet.
TEST_F(HttpsRequestTest, DownloadCutShortFailsAndLeavesWhatArrivedInTheFile) {
    const std::string arrived = VariedBytes(300001);
    // The head declares 1048576 bytes, but only 300001 follow before the connection ends.
    const auto server = StartServer("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + arrived);
    for (const DownloadText text : {DownloadText::ReadBack, DownloadText::FileOnly}) {
        const HttpsDownloadResult result =
            RequestTo(*server, "/files/a.zip").Download((folder / "a.zip").string(), text);
        EXPECT_EQ(result.status, -1);
        EXPECT_TRUE(result.text.starts_with("failed to read response")) << result.text;
        // Every byte that arrived is in the file, including the tail that fills no block, in both
        // text modes.
        EXPECT_TRUE(ReadFile(folder / "a.zip") == arrived);
    }
}

// A disk that fills up while the body arrives: the process may write no file beyond 64 KiB, as a full
// disk refuses further blocks. The download fails instead of reporting a package that is not whole.
TEST_F(HttpsRequestTest, ADiskThatFillsUpEndsTheDownloadAsFailed) {
    const auto server = StartServer(MakeHttpResponse(200, "OK", VariedBytes(1 * MiB)));
    // 64 KiB is far less than the 1 MiB body, so the download must hit the limit.
    constexpr rlim_t room = 64 * 1024;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the limit a write fails with EFBIG instead of ending the process with SIGXFSZ.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so it can be raised back without privileges.
    limited.rlim_cur = room;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const HttpsDownloadResult result =
        RequestTo(*server, "/files/a.zip").Download((folder / "a.zip").string(), DownloadText::FileOnly);

    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the signal are restored before any check, so the folder clean-up and later
    // tests can write files of any size.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(result.text.starts_with("failed to read response")) << result.text;
    // The file grew no larger than the limit allowed.
    EXPECT_LE(fs::file_size(folder / "a.zip"), room);
}

TEST_F(HttpsRequestTest, EmptyDownloadLeavesAnEmptyFileAndText) {
    const auto server = StartServer(MakeHttpResponse(200, "OK", ""));
    const fs::path existing = folder / "existing.zip";
    // Old content in a destination must not survive an empty download.
    WriteFile(existing, "old content that must go");
    for (const fs::path& destination : {folder / "new.zip", existing}) {
        const HttpsDownloadResult result = RequestTo(*server, "/files/empty.zip").Download(destination.string());
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.text, "");
        EXPECT_TRUE(fs::exists(destination)) << destination;
        // A new file is created and an existing one is truncated, both ending at 0 bytes.
        EXPECT_EQ(fs::file_size(destination), 0u) << destination;
    }
}

TEST_F(HttpsRequestTest, DestinationThatCannotBeCreatedFailsBeforeAnythingIsSent) {
    const auto server = StartServer(MakeHttpResponse(200, "OK", "never"));
    const HttpsDownloadResult result =
        RequestTo(*server, "/files/a.zip").Download((folder / "missing-folder" / "a.zip").string());
    // The missing folder makes opening the file fail before any connection, so the server counts
    // none.
    EXPECT_EQ(result.status, -1);
    // The step text is followed directly by the system's message.
    EXPECT_EQ(result.text, "failed to open tmp file bufferNo such file or directory");
    EXPECT_EQ(server->AcceptedConnections(), 0);
}

// A POST keeps the response body in memory and takes at most 8 MiB of it; a download has no limit.
TEST_F(HttpsRequestTest, PostBodyIsLimitedTo8MiBAndDownloadIsNot) {
    struct Case {
        std::size_t bodySize;
        int postStatus;
    };
    // 8 MiB is accepted and one byte more fails the POST; each case starts a fresh server serving
    // its body.
    for (const Case c : {Case{8 * MiB, 200}, Case{8 * MiB + 1, -1}}) {
        const std::string body(c.bodySize, 'z');
        const auto server = StartServer(MakeHttpResponse(200, "OK", body));

        const HttpsPostResult posted = RequestTo(*server, "/api/check").Post("{}");
        EXPECT_EQ(posted.status, c.postStatus) << c.bodySize;
        // The failing POST returns the limit message instead of part of the body.
        if (c.postStatus == 200)
            EXPECT_EQ(posted.text, body);
        else
            EXPECT_EQ(posted.text, "failed to read responsebody limit exceeded");

        const HttpsDownloadResult downloaded = RequestTo(*server, "/files/a.zip").Download((folder / "a.zip").string());
        EXPECT_EQ(downloaded.status, 200) << c.bodySize;
        // The download takes either size whole and also returns it as text.
        EXPECT_EQ(downloaded.text.size(), c.bodySize);
        EXPECT_EQ(fs::file_size(folder / "a.zip"), c.bodySize);
    }
}

TEST_F(HttpsRequestTest, ObjectCanBeUsedForSeveralCallsEachOnItsOwnConnection) {
    const auto server = StartServer(MakeHttpResponse(200, "OK", "again"));
    // Const: a call does not change the object, and each call opens a connection of its own.
    const HttpsRequest request = RequestTo(*server, "/api/check");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(request.Post("{}").text, "again");
    EXPECT_EQ(server->AcceptedConnections(), 3);
    EXPECT_EQ(server->Requests().size(), 3u);
}

// A second request to a server resumes the session the first one made, so that it skips the work of a full
// handshake; but only for the same host name and under the same trust: a session is no way around the
// checks of the server's certificate.
TEST_F(HttpsRequestTest, ASessionIsResumedOnlyForItsServerUnderTheTrustItWasMadeWith) {
    const auto server = StartServer(MakeHttpResponse(200, "OK", "again"));
    const HttpsRequest request = RequestTo(*server, "/api/check");
    EXPECT_EQ(request.Post("{}").status, 200);
    EXPECT_EQ(request.Download((folder / "a.zip").string()).status, 200);
    EXPECT_EQ(request.Post("{}").status, 200);
    // The download and the second post both resumed the session the first post made, which gives
    // 2.
    EXPECT_EQ(server->ResumedHandshakes(), 2);

    // Another name of the same server: a handshake in full, which its certificate passes.
    EXPECT_EQ(RequestTo(*server, "/api/check", "127.0.0.1").Post("{}").status, 200);
    EXPECT_EQ(server->ResumedHandshakes(), 2);

    // The server's root no longer trusted: its sessions are not offered, and its certificate fails.
    zvtest::ClearTestRootCertificates();
    // With the trusted root cleared, the same object fails the handshake and no resumption is
    // counted.
    const HttpsPostResult untrusted = request.Post("{}");
    // The root is trusted again right after the call, so later tests find it.
    zvtest::AddTestRootCertificate(Trusted().CertificatePem());
    EXPECT_EQ(untrusted.status, -1);
    EXPECT_TRUE(untrusted.text.starts_with("failed on ssl handshake ")) << untrusted.text;
    EXPECT_EQ(server->ResumedHandshakes(), 2);
    EXPECT_EQ(server->Requests().size(), 4u);
}

// A server that goes silent at any step ends the request at that step's time limit.
struct StallCase {
    std::string name;
    // The step at which the server goes silent.
    ServerConduct conduct;
    // True to call Download, false to call Post.
    bool download;
    // Bytes in the POST body; large only where the write itself must block.
    std::size_t postBodySize;
    // The time limit the request must end at.
    std::chrono::seconds limit;
    std::string expectedText;
    // A download keeps what had arrived before the server went silent.
    std::optional<std::string> expectedFile;
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpsRequestStallTest : public HttpsRequestTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(HttpsRequestStallTest, SilentServerEndsTheRequestAtTheStepsTimeLimit) {
    const StallCase& c = GetParam();
    // The response stops short: its head and 9 of its 20 body bytes.
    const auto server = StartServer(MakeHttpResponse(200, "OK", "0123456789abcdefghij").substr(0, 48));
    server->SetConduct(c.conduct);
    const HttpsRequest request = RequestTo(*server, "/api/check");

    const auto start = std::chrono::steady_clock::now();
    // Filled by whichever of the two calls the case makes.
    std::int32_t status = 0;
    std::string text;
    if (c.download) {
        const HttpsDownloadResult result = request.Download((folder / "a.zip").string());
        status = result.status;
        text = result.text;
    } else {
        const HttpsPostResult result = request.Post(std::string(c.postBodySize, 'p'));
        status = result.status;
        text = result.text;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(status, -1);
    EXPECT_EQ(text, c.expectedText);
    // Allows 100 ms of slack below the limit and 5 s above it.
    EXPECT_GE(elapsed, c.limit - std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, c.limit + std::chrono::seconds(5));
    if (c.expectedFile) {
        // Only the download case checks the file, which must hold the 9 body bytes that arrived.
        EXPECT_EQ(ReadFile(folder / "a.zip"), *c.expectedFile);
    }
}

// The download case uses networkTimeLimits::downloadRateWindow, 30000 ms in its text, so it waits
// out the whole window.
INSTANTIATE_TEST_SUITE_P(
    Stalls, HttpsRequestStallTest,
    ::testing::Values(
        StallCase{"Handshake", ServerConduct::StallBeforeHandshake, false, 2, networkTimeLimits::handshake,
                  "failed on ssl handshake The socket was closed due to a timeout", std::nullopt},
        // The body is far larger than what the socket buffers take in while nobody reads.
        StallCase{"Write", ServerConduct::StallBeforeReading, false, 64 * MiB, networkTimeLimits::write,
                  "failed to write to socketThe socket was closed due to a timeout", std::nullopt},
        StallCase{"PostResponse", ServerConduct::StallAfterRequest, false, 2, networkTimeLimits::postResponse,
                  "failed to read responseThe socket was closed due to a timeout", std::nullopt},
        // Fewer than 1 KiB within the rate window: the default limits are the production ones.
        StallCase{"DownloadWithoutProgress", ServerConduct::RespondAndStayOpen, true, 0,
                  networkTimeLimits::downloadRateWindow,
                  "download too slow: fewer than 1024 bytes arrived within 30000 ms", "012345678"}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

// A download within limits of its own, from the stand-in service misbehaving on demand: it must keep a
// least pace and stay below a size, and the file never takes more than that size.
struct DownloadLimitCase {
    std::string name;
    // How StandinService serves the package in this case.
    standin::PackageConduct conduct;
    // 200 for a download that must complete, -1 for one that must fail.
    std::int32_t status;
    std::string text; // for a failure
    // The largest the destination file may be afterwards.
    std::uint64_t mostFileBytes;
};

void PrintTo(const DownloadLimitCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpsRequestDownloadLimitTest : public HttpsRequestTest,
                                      public ::testing::WithParamInterface<DownloadLimitCase> {};

// 256 KiB, that is 262144 bytes, the size named in the "too large" texts.
constexpr std::uint64_t limitTestCap = 256 * 1024;

TEST_P(HttpsRequestDownloadLimitTest, EndsTheDownloadWhenALimitIsPassed) {
    const DownloadLimitCase& c = GetParam();
    standin::StandinSettings settings;
    // Port 0 lets the service take a free port, which is read back through Port().
    settings.port = 0;
    standin::StandinService service(settings, {});
    // The service's own root is trusted so its certificate passes; TearDownTestSuite clears it
    // along with the rest.
    zvtest::AddTestRootCertificate(service.CaCertificatePem());
    service.SetPackageConduct(c.conduct);
    const standin::FixtureTexture& texture = service.Catalogue().Named("normal");
    // The package must fit under the cap, so only a misbehaviour can pass a limit.
    ASSERT_LT(texture.package.size(), limitTestCap);
    const HttpsRequest request("localhost", standin::texturePackagePath + texture.textureId.ToUniString().ToUtf8(),
                               std::to_string(service.Port()), 11);
    DownloadLimits limits;
    // A 300 ms window instead of the default keeps slow cases within seconds, and the failure text
    // names that window.
    limits.rateWindow = std::chrono::milliseconds(300);
    limits.maxBodyBytes = limitTestCap;

    const auto start = std::chrono::steady_clock::now();
    const HttpsDownloadResult result = request.Download((folder / "a.zip").string(), DownloadText::FileOnly, limits);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(result.status, c.status);
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    const std::uint64_t fileBytes = fs::file_size(folder / "a.zip");
    EXPECT_LE(fileBytes, c.mostFileBytes);
    if (c.status == 200) {
        EXPECT_EQ(ReadFile(folder / "a.zip"), texture.package);
        // It took several windows, none of which brought less than the least pace.
        EXPECT_GT(elapsed, 2 * limits.rateWindow);
    } else {
        EXPECT_EQ(result.text, c.text);
    }
}

// Drip fails in its first window, so at most 1023 bytes reach the file. A declared length of 2 <<
// 30 = 2147483648 bytes is refused from the head alone, and a plain-HTTP answer fails the
// handshake; both write nothing. A body that grows past the cap, or a connection closed mid-body,
// leaves at most the cap.
INSTANTIATE_TEST_SUITE_P(
    Limits, HttpsRequestDownloadLimitTest,
    ::testing::Values(
        // Never silent for long, yet never 1 KiB within a window.
        DownloadLimitCase{"Drip", standin::Conduct(standin::PackageMisbehaviour::Drip, 1, 40), -1,
                          "download too slow: fewer than 1024 bytes arrived within 300 ms", 1023},
        DownloadLimitCase{"SlowButSteady", standin::Conduct(standin::PackageMisbehaviour::Drip, 1536, 100), 200, "",
                          limitTestCap},
        // Refused by its head: nothing of the body is written.
        DownloadLimitCase{"ContentLengthAboveTheCap",
                          standin::Conduct(standin::PackageMisbehaviour::HugeContentLength, 1, 0, std::uint64_t{2} << 30),
                          -1, "download too large: the body is larger than 262144 bytes", 0},
        DownloadLimitCase{"BodyBeyondTheCap",
                          standin::Conduct(standin::PackageMisbehaviour::HugeBody, 1, 0, 64 * MiB), -1,
                          "download too large: the body is larger than 262144 bytes", limitTestCap},
        DownloadLimitCase{"ClosedMidBody", standin::Conduct(standin::PackageMisbehaviour::CloseMidBody, 1, 0), -1,
                          "failed to read responsestream truncated", limitTestCap},
        DownloadLimitCase{"PlainHttp", standin::Conduct(standin::PackageMisbehaviour::PlainHttp, 1, 0), -1,
                          "failed on ssl handshake wrong version number (SSL routines)", 0}),
    [](const ::testing::TestParamInfo<DownloadLimitCase>& info) { return info.param.name; });

TEST_F(HttpsRequestTest, ServerThatNeverAcceptsEndsTheRequestAtTheConnectTimeLimit) {
    // A listener with no room in its queue ignores further connection attempts, so they never complete.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog of 0 leaves the queue as little room as the system allows.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    // The four non-blocking connects take up the queue's room; their return values are ignored, as
    // they only need to be pending.
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    const auto start = std::chrono::steady_clock::now();
    // The bound port is read back and converted from network byte order.
    const HttpsRequest request("127.0.0.1", "/", std::to_string(ntohs(address.sin_port)), 11);
    const HttpsPostResult result = request.Post("{}");
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(result.status, -1);
    // The connect step's text is joined to the timeout message.
    EXPECT_EQ(result.text, "failed to connect urlThe socket was closed due to a timeout");
    EXPECT_GE(elapsed, networkTimeLimits::connect - std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, networkTimeLimits::connect + std::chrono::seconds(5));
    // The fillers and the listener are closed only after the request has timed out.
    for (const int filler : fillers)
        ::close(filler);
    ::close(listener);
}

} // namespace

// Test builds look the maker's host names up at the stand-in's loopback address; the server name and the
// certificate check still use the name itself.
TEST_F(HttpsRequestTest, AMappedHostNameIsLookedUpAtItsTestAddressAndCheckedByItsOwnName) {
    // The named server's certificate is only for the mapped name; the unnamed one's is the default
    // for localhost.
    LoopbackTlsServer named(Trusted().Issue(ForNames({"textures.veltrano.example"}, {})));
    named.SetResponse(MakeHttpResponse(200, "OK", "mapped"));
    LoopbackTlsServer unnamed(Trusted().Issue({}));
    unnamed.SetResponse(MakeHttpResponse(200, "OK", "mapped"));

    ::setenv(zvtest::testHostAddressesVariable, "*.veltrano.example=127.0.0.1", 1);
    const HttpsPostResult toNamed =
        HttpsRequest("textures.veltrano.example", "/x", std::to_string(named.Port()), 11).Post("{}");
    const HttpsPostResult toUnnamed =
        HttpsRequest("textures.veltrano.example", "/x", std::to_string(unnamed.Port()), 11).Post("{}");
    ::unsetenv(zvtest::testHostAddressesVariable);

    EXPECT_EQ(toNamed.status, 200) << toNamed.text;
    ASSERT_EQ(named.Requests().size(), 1u);
    // The Host field keeps the name, not the address it was looked up at.
    EXPECT_NE(named.Requests()[0].find("Host: textures.veltrano.example\r\n"), std::string::npos);
    // The unnamed server was reached through the mapping, but its certificate is not for the name
    // being checked, so the handshake fails.
    EXPECT_EQ(toUnnamed.status, -1);
    EXPECT_TRUE(toUnnamed.text.starts_with("failed on ssl handshake ")) << toUnnamed.text;
}

TEST(TestHostAddresses, RulesMapNamesAndWholeDomainsFirstMatchFirst) {
    struct Case {
        const char* rules;
        const char* host;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"*.veltrano.example=127.0.0.1", "relay.veltrano.example", "127.0.0.1"},
        {"*.veltrano.example=127.0.0.1", "WWW.Veltrano.Example", "127.0.0.1"},
        {"*.veltrano.example=127.0.0.1", "veltrano.example", std::nullopt},
        {"*.veltrano.example=127.0.0.1", "evilveltrano.example", std::nullopt},
        {"a.example=10.0.0.1,*.example=127.0.0.1", "a.example", "10.0.0.1"},
        {"a.example=10.0.0.1,*.example=127.0.0.1", "b.example", "127.0.0.1"},
        {"=127.0.0.1,a.example=,b.example", "a.example", std::nullopt},
        {"", "localhost", std::nullopt},
    };
    // Streams both the rules and the host after a failing expectation.
    for (const Case& c : cases)
        EXPECT_EQ(zvtest::TestHostAddress(c.rules, c.host), c.address) << c.rules << " / " << c.host;
}
