/*
 * Tests StandinServer, a TLS server that reads one request per connection, passes it to a
 * ServiceRouter, writes the response, closes, and logs one line per connection through a callback.
 * The fixture starts one server on a free port with a certificate from a test authority. It has
 * two routes, a 1024-byte head limit, a 4096-byte body limit and a one-second time per connection,
 * and it gathers log lines under a mutex. Tests send whole, split, plain-text, partial or silent
 * requests and check the bytes returned, the line logged and that serving goes on.
 */
#include "TlsTestClient.hpp"

#include "standin/StandinServer.hpp"

#include "testing/TestCertificates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using standin::ServerLimits;
using standin::ServiceRequest;
using standin::ServiceResponse;
using standin::StandinServer;
using standintest::ExchangeOverTcp;
using standintest::ExchangeOverTls;
using ::testing::UnorderedElementsAre;

namespace {

using namespace std::chrono_literals;

// A server with two routes of its own, small limits and a second per connection.
class StandinServerTest : public ::testing::Test {
protected:
    StandinServerTest() : authority("Stand-in server test authority") {
        standin::ServiceRouter router;
        // Returning the query shows that the target reaches the handler already split into path
        // and query.
        router.Add("GET", "/hello", [](const ServiceRequest& request, std::string_view) {
            return standin::TextResponse(200, "hello " + request.query);
        });
        // Copying Content-Type and body back lets a test see the exact body the handler received.
        router.Add("POST", "/echo", [](const ServiceRequest& request, std::string_view) {
            ServiceResponse response;
            response.contentType = request.Header("Content-Type").value_or("");
            response.body = request.body;
            return response;
        });
        ServerLimits limits;
        limits.maxHeadBytes = 1024;
        limits.maxBodyBytes = 4096;
        // One second per connection keeps the time-limit tests well inside their four-second
        // bounds.
        limits.connectionTime = 1000ms;
        server = std::make_unique<StandinServer>(
            authority.Issue({}), "127.0.0.1", 0, std::move(router),
            [this](const std::string& line) {
                // The lock guards lines against the test thread reading them, and the notify wakes
                // a Logged call that is waiting for a count.
                std::lock_guard lock(mutex);
                lines.push_back(line);
                logged.notify_all();
            },
            limits);
    }

    // The lines logged so far. A connection cut off at the time limit is closed before its line is
    // written, so a test of one waits for the count of lines it expects.
    std::vector<std::string> Logged(std::size_t waitFor = 0) {
        std::unique_lock lock(mutex);
        // Waits at most five seconds for at least waitFor lines, then hands them over and empties
        // the list, so each check sees only the lines since the last call. With the default of 0,
        // it returns at once.
        logged.wait_for(lock, 5s, [&] { return lines.size() >= waitFor; });
        return std::exchange(lines, {});
    }

    standintest::TlsExchange Send(const std::vector<std::string>& pieces,
                                  std::chrono::milliseconds pause = 0ms) {
        // The pieces and the pause are passed to ExchangeOverTls. It checks the server against the
        // authority's certificate under the name localhost.
        return ExchangeOverTls(server->Port(), authority.CertificatePem(), pieces, "localhost", pause);
    }

    // A well-formed request still gets its answer.
    void ExpectServing() {
        // "hello still" is 11 bytes, as the log line states.
        const auto exchange = Send({"GET /hello?still HTTP/1.1\r\nHost: localhost\r\n\r\n"});
        EXPECT_TRUE(exchange.received.ends_with("\r\n\r\nhello still")) << exchange.received;
        EXPECT_EQ(Logged(), std::vector<std::string>{"GET /hello?still -> 200, 11 bytes"});
    }

    zvtest::TestCertificateAuthority authority;
    std::mutex mutex;
    std::condition_variable logged;
    std::vector<std::string> lines;
    std::unique_ptr<StandinServer> server;
};

} // namespace

TEST_F(StandinServerTest, AnswersAWellFormedRequestAndCloses) {
    const auto exchange = Send({"GET /hello?x=1 HTTP/1.1\r\nHost: localhost\r\n\r\n"});
    EXPECT_FALSE(exchange.handshake);
    // Content-Length: 9 counts "hello x=1"; after the body the server closes, as Connection: close
    // announces.
    EXPECT_EQ(exchange.received, "HTTP/1.1 200 OK\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                 "Content-Length: 9\r\n"
                                 "Connection: close\r\n"
                                 "\r\n"
                                 "hello x=1");
    EXPECT_EQ(Logged(), std::vector<std::string>{"GET /hello?x=1 -> 200, 9 bytes"});
}

TEST_F(StandinServerTest, ABodyThatArrivesInPiecesReachesTheHandlerWhole) {
    const auto exchange =
        Send({"POST /echo HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 17\r\n\r\n{\"Tex",
              "tureId\": ", "42}", "GET /hello HTTP/1.1\r\n\r\n"},
             20ms);
    EXPECT_TRUE(exchange.received.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"))
        << exchange.received;
    EXPECT_TRUE(exchange.received.ends_with("\r\n\r\n{\"TextureId\": 42}")) << exchange.received;
    // What followed the body was not taken for a second request.
    EXPECT_EQ(Logged(), std::vector<std::string>{"POST /echo -> 200, 17 bytes"});
}

TEST_F(StandinServerTest, RequestsThatCannotBeServedAreAnsweredWithTheirStatusAndLogged) {
    struct Case {
        std::string request;
        std::string statusLine;
        std::string logged;
    };
    // Until the head parses, no method or path is known, so the log says "unreadable request".
    // Once it parses (413, 405, 404), the log names the method and path. Byte counts are the
    // plain-text bodies: "Content Too Large\n" is 18 bytes and "Request Header Fields Too Large\n"
    // is 32. A 4097-byte Content-Length gets 413 without any body sent, and a 2000-byte field
    // passes the 1024-byte head limit.
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request",
         "unreadable request -> 400, 12 bytes (the request line is not METHOD TARGET VERSION)"},
        {"GET http://localhost/hello HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request",
         "unreadable request -> 400, 12 bytes (the target is not a path)"},
        {"GET /hello HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
         "unreadable request -> 505, 27 bytes (HTTP version 2.0)"},
        {"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 501 Not Implemented",
         "unreadable request -> 501, 16 bytes (Transfer-Encoding is not read)"},
        {"POST /echo HTTP/1.1\r\nContent-Length: 4097\r\n\r\n", "HTTP/1.1 413 Content Too Large",
         "POST /echo -> 413, 18 bytes (a body of 4097 bytes)"},
        {"GET /hello HTTP/1.1\r\nX-Long: " + std::string(2000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large",
         "unreadable request -> 431, 32 bytes (more than 1024 bytes of head)"},
        {"DELETE /hello HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
         "DELETE /hello -> 405, 19 bytes (allowed: GET)"},
        {"GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         "GET /nothing -> 404, 10 bytes (no route)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        const auto exchange = Send({c.request});
        EXPECT_TRUE(exchange.received.starts_with(c.statusLine + "\r\n")) << exchange.received;
        EXPECT_EQ(Logged(), std::vector<std::string>{c.logged});
    }
    // After every refusal, a well-formed request is still answered.
    ExpectServing();
}

TEST_F(StandinServerTest, PlainTextOnTheTlsPortIsDroppedAndLogged) {
    // Plain HTTP sent to the TLS port fails the handshake, and the server closes the connection.
    const auto exchange = ExchangeOverTcp(server->Port(), "GET /hello HTTP/1.1\r\n\r\n", 3s);
    EXPECT_TRUE(exchange.closedByServer);
    // Logged(1) waits for the line instead of assuming it is already written.
    const std::vector<std::string> logged = Logged(1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("TLS handshake failed: ")) << logged[0];
    ExpectServing();
}

TEST_F(StandinServerTest, AStalledClientHoldsUpNoOtherAndIsCutOffAtTheTimeLimit) {
    standintest::PlainExchange silent;
    const auto start = std::chrono::steady_clock::now();
    // The silent connection sends nothing and would wait five seconds on the client side. The 50
    // ms sleep lets it open before the TLS request goes out.
    std::thread stalled([&] { silent = ExchangeOverTcp(server->Port(), "", 5s); });
    std::this_thread::sleep_for(50ms);
    // Served while the silent connection is open.
    const auto exchange = Send({"GET /hello?meanwhile HTTP/1.1\r\n\r\n"});
    EXPECT_TRUE(exchange.received.ends_with("hello meanwhile"));
    stalled.join();
    EXPECT_TRUE(silent.closedByServer);
    // Less than four seconds shows the server closed the silent connection itself, at its
    // one-second limit, while the other request was served.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_THAT(Logged(2),
                UnorderedElementsAre("GET /hello?meanwhile -> 200, 15 bytes", "TLS handshake timed out"));
}

TEST_F(StandinServerTest, AClientThatStopsInTheMiddleOfItsRequestIsCutOff) {
    struct Case {
        std::string partial;
        std::string logged;
    };
    // A cut inside the head gives a line without a method or path. A cut after a complete head,
    // with 5 of 10 body bytes, names the method and path. Neither gets any response bytes.
    const Case cases[] = {
        {"GET /hello HTTP/1.1\r\nHost: loc", "request timed out before its head was complete"},
        {"POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345",
         "POST /echo -> timed out before its body was complete"},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const auto exchange = Send({c.partial});
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
        EXPECT_EQ(exchange.received, "");
        EXPECT_EQ(Logged(1), std::vector<std::string>{c.logged});
    }
    ExpectServing();
}

TEST_F(StandinServerTest, TakesAFreePortAndRefusesOneInUseOrAnAddressThatIsNone) {
    EXPECT_NE(server->Port(), 0);
    // Binding the port the fixture's server holds throws a boost system error. A host name such as
    // "localhost" is refused with invalid_argument, so the address must be a literal IP.
    EXPECT_THROW(StandinServer(authority.Issue({}), "127.0.0.1", server->Port(), {}, nullptr),
                 boost::system::system_error);
    EXPECT_THROW(StandinServer(authority.Issue({}), "localhost", 0, {}, nullptr), std::invalid_argument);
}

TEST_F(StandinServerTest, ALogThatFailsLosesItsLinesButTheServerServesOn) {
    standin::ServiceRouter router;
    router.Add("GET", "/hello",
               [](const ServiceRequest&, std::string_view) { return standin::TextResponse(200, "hi"); });
    std::atomic<int> calls = 0;
    // The log callback throws every time. Responses still arrive, and the count of 2 shows one
    // call per connection even after the earlier call failed.
    const StandinServer failing(authority.Issue({}), "127.0.0.1", 0, std::move(router),
                                [&calls](const std::string&) {
                                    ++calls;
                                    throw std::runtime_error("the log is full");
                                });
    for (int i = 0; i < 2; ++i) {
        const auto exchange =
            ExchangeOverTls(failing.Port(), authority.CertificatePem(), {"GET /hello HTTP/1.1\r\n\r\n"});
        EXPECT_TRUE(exchange.received.ends_with("\r\n\r\nhi")) << exchange.received;
    }
    EXPECT_EQ(calls, 2);
}
