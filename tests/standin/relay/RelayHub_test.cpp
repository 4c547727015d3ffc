/*
 * Tests the relay hub's push endpoint both without any connection and with a live relay session on
 * a short-lived test server. PushRequest builds a push request for an app id the way the router
 * expects. The threaded test shows that a relay connection survives beyond the server's connection
 * time limit once taken over. It also shows that a push reaches the connection under a lower-cased
 * app id, and that the hub counts the connection as closed once the session stops.
 */
#include "standin/relay/RelayHub.hpp"

#include "network/RelaySession.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestRootCertificates.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using standin::RelayHub;
using standin::ServiceRequest;

ServiceRequest PushRequest(const std::string& appId, std::string body) {
    ServiceRequest request;
    request.method = "POST";
    // The target has no query, so target and path are the same string.
    request.target = request.path = std::string(RelayHub::pushPath) + appId;
    request.body = std::move(body);
    return request;
}

TEST(RelayHub, ThePushEndpointNeedsAnOpenConnectionAndAText) {
    RelayHub hub;
    standin::ServiceRouter router;
    hub.AddRoutes(router);
    EXPECT_EQ(
        router.Dispatch(PushRequest("6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5", "https://localhost/a")).status,
        404);
    // An empty body gives 400 even though no connection exists, so the body is checked before the
    // connection is looked up.
    EXPECT_EQ(router.Dispatch(PushRequest("6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5", "")).status, 400);
    // Pushing directly, outside the router, also fails with no connection and records nothing.
    EXPECT_FALSE(hub.Push("6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5", "text"));
    EXPECT_TRUE(hub.Record().messages.empty());
}

// The add-on's relay session on a free port against a server whose connections may last 300 ms: a relay
// connection, once taken over, lives on past that, and the push endpoint reaches it under its app id in
// either letter case.
TEST(RelayHubThreaded, ARelayConnectionOutlivesTheServersConnectionTime) {
    zvtest::TestCertificateAuthority authority("Relay Hub Test Root");
    zvtest::AddTestRootCertificate(authority.CertificatePem());
    RelayHub hub;
    standin::ServiceRouter router;
    hub.AddRoutes(router);
    standin::ServerLimits limits;
    // Ordinary connections end after 300 ms; the relay connection must not.
    limits.connectionTime = 300ms;
    // The server trusts the added test root, which issued its certificate, so the session on the
    // other thread can connect to it.
    auto server = std::make_unique<standin::StandinServer>(authority.Issue({}), "127.0.0.1", 0, router,
                                                           nullptr, limits, hub.Hooks());

    auto eventLoop = std::make_shared<boost::asio::io_context>();
    auto ended = std::async(std::launch::async, [&] {
        veltrano::websockets::RunRelayThread(
            "localhost", std::to_string(server->Port()),
            [](const std::string& text) { return "took " + text; }, eventLoop, [](API_Guid) {});
    });
    ASSERT_TRUE(hub.WaitUntil([](const auto& r) { return r.messages.size() >= 2; }, 10s));
    // Waiting twice the connection time means the connection would already be closed had it not
    // been taken over.
    std::this_thread::sleep_for(600ms);

    std::string appId = hub.Record().appIds.at(0);
    // Lower-casing the app id shows that the endpoint finds the connection regardless of letter
    // case.
    for (char& c : appId)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(router.Dispatch(PushRequest(appId, "https://localhost/a")).status, 200);
    ASSERT_TRUE(hub.WaitUntil([](const auto& r) { return r.messages.size() >= 4; }, 10s));
    const auto messages = hub.Record().messages;
    EXPECT_EQ(messages[2], (standin::RelayMessage{1, true, "https://localhost/a"}));
    EXPECT_EQ(messages[3], (standin::RelayMessage{1, false, "took https://localhost/a"}));
    EXPECT_EQ(hub.Record().closedConnections, 0);

    // Stops the session and joins its thread; only then can the hub see the connection close. The
    // server and trusted roots are torn down after that.
    eventLoop->stop();
    ended.wait();
    eventLoop.reset();
    EXPECT_TRUE(hub.WaitUntil([](const auto& r) { return r.closedConnections == 1; }, 5s));
    server.reset();
    zvtest::ClearTestRootCertificates();
}

} // namespace
