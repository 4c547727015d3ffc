/*
 * Tests RunRelayThread directly against the relay test server on port 443. Run starts it on
 * std::async with a fresh io_context, a producer that answers "reply to " plus the text, and a
 * callback that records the app id and its thread. Stop stops the io_context and then waits on the
 * future, and TearDown always calls it, so the thread ends even when a test fails. The cases cover
 * registration and ordered replies, the handshake's fields, exchanges that end by themselves, an
 * oversized push and the TLS handshake time limit.
 */
#include "network/RelaySession.hpp"

#include "network/RelayTestServer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using relaytest::RelayServerTest;
using standin::RelayConduct;
using veltrano::websockets::RunRelayThread;

// The relay thread's procedure run by the test, with a reply producer that answers "reply to " and the
// text, and a registration callback that records the app id and the thread it ran on.
class RelaySessionThreadedPort443 : public RelayServerTest {
protected:
    void TearDown() override {
        Stop();
        RelayServerTest::TearDown();
    }

    void Run(const std::string& host = relaytest::relayHost, RelayTimeLimits limits = {}) {
        // The io_context is shared so that Stop can stop it from the test thread while the relay
        // thread runs it.
        eventLoop = std::make_shared<boost::asio::io_context>();
        // host and limits are captured by value because the thread outlives Run's reference
        // argument, which may be a temporary default.
        ended = std::async(std::launch::async, [this, host, limits] {
            RunRelayThread(
                host, "443",
                [this](const std::string& received) {
                    producerOnOtherThread = std::this_thread::get_id() != testThread;
                    return "reply to " + received;
                },
                eventLoop,
                [this](API_Guid appId) {
                    std::lock_guard lock(mutex);
                    registered.push_back(appId);
                    registeredOnOtherThread = std::this_thread::get_id() != testThread;
                },
                limits);
        });
    }
    bool EndsWithin(std::chrono::milliseconds timeout) {
        return ended.wait_for(timeout) == std::future_status::ready;
    }
    void Stop() {
        // Stopping the loop first is what lets a session that is still connected return; waiting
        // alone would block on it. ended is invalid when Run was never called.
        if (eventLoop)
            eventLoop->stop();
        if (ended.valid())
            ended.wait();
        eventLoop.reset();
    }
    std::vector<API_Guid> Registered() {
        std::lock_guard lock(mutex);
        return registered;
    }

    const std::thread::id testThread = std::this_thread::get_id();
    std::shared_ptr<boost::asio::io_context> eventLoop;
    std::future<void> ended;
    std::mutex mutex;
    std::vector<API_Guid> registered;
    std::atomic<bool> registeredOnOtherThread{false};
    std::atomic<bool> producerOnOtherThread{false};
};

TEST_F(RelaySessionThreadedPort443, RegistersWithTheAppIdAndAnswersEveryPushOnceInOrder) {
    ZV_START_RELAY_SERVER();
    Run();
    // Two messages: the app id from the relay and the Registration reply.
    ASSERT_TRUE(WaitFor([](const auto& r) { return r.messages.size() >= 2; }));
    const standin::RelayRecord record = hub.Record();
    ASSERT_EQ(record.appIds.size(), 1u);
    const std::string appId = record.appIds[0];
    // Texts(true) holds what the relay sent and Texts(false) what the client sent.
    EXPECT_EQ(Texts(true), std::vector<std::string>{appId});
    EXPECT_EQ(Texts(false), std::vector<std::string>{R"({"Success":true,"AppId":")" + appId + R"("})"});

    // The callback comes after the Registration is out, on the relay thread.
    ASSERT_TRUE(relaytest::Eventually([this] { return !Registered().empty(); }));
    EXPECT_EQ(Registered(), std::vector<API_Guid>{GSGuid2APIGuid(GS::Guid(appId.c_str()))});
    EXPECT_TRUE(registeredOnOtherThread);

    for (const char* text : {"https://localhost/a", "https://localhost/b", "https://localhost/c"})
        ASSERT_TRUE(hub.Push(appId, text));
    // Eight messages: the first two, plus each of the three pushes with its reply.
    ASSERT_TRUE(WaitFor([](const auto& r) { return r.messages.size() >= 8; }));
    EXPECT_EQ(Texts(false),
              (std::vector<std::string>{R"({"Success":true,"AppId":")" + appId + R"("})",
                                        "reply to https://localhost/a", "reply to https://localhost/b",
                                        "reply to https://localhost/c"}));
    EXPECT_TRUE(producerOnOtherThread);
    // Once it has answered, the thread keeps running; it ends only when stopped.
    EXPECT_FALSE(EndsWithin(0ms));
}

TEST_F(RelaySessionThreadedPort443, TheHandshakeNamesTheHostWithItsPortAndTheServerNameWithout) {
    ZV_START_RELAY_SERVER();
    Run();
    ASSERT_TRUE(WaitFor([](const auto& r) { return !r.appIds.empty(); }));
    const standin::RelayRecord record = hub.Record();
    ASSERT_EQ(record.handshakes.size(), 1u);
    const standin::RelayHandshake& handshake = record.handshakes[0];
    EXPECT_EQ(handshake.method, "GET");
    EXPECT_EQ(handshake.target, "/ws");
    // TLS carries the bare host name, while the Host field carries host:443.
    EXPECT_EQ(handshake.serverName, "localhost");
    std::vector<std::string> names;
    for (const auto& [name, value] : handshake.fields) {
        names.push_back(name);
        if (name == "Host") {
            EXPECT_EQ(value, "localhost:443");
        } else if (name == "User-Agent") {
            EXPECT_EQ(value, "Boost.Beast/313 websocket-client-async-ssl");
        } else if (name == "Upgrade") {
            EXPECT_EQ(value, "websocket");
        }
    }
    // Both the exact order of the fields and three of their values are checked.
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                               "Sec-WebSocket-Version", "User-Agent"}));
}

// Exchanges that end by themselves, without a registration: the thread returns.
struct EndingCase {
    const char* name;
    RelayConduct conduct;
    // trustedIssuer chooses the issuer of the server certificate; certificateForRelayHost false
    // issues it for another name with no IP addresses; registers says whether the callback is
    // expected.
    bool trustedIssuer;
    bool certificateForRelayHost;
    const char* host;
    bool registers;
};

// gtest uses this to print the case by its name instead of its bytes.
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class RelaySessionEndingThreadedPort443 : public RelaySessionThreadedPort443,
                                          public ::testing::WithParamInterface<EndingCase> {};

TEST_P(RelaySessionEndingThreadedPort443, EndsTheThreadSilently) {
    const EndingCase& c = GetParam();
    zvtest::CertificateOptions options;
    if (!c.certificateForRelayHost) {
        options.commonName = "relay.elsewhere.test";
        options.dnsNames = {"relay.elsewhere.test"};
        options.ipAddresses = {};
    }
    // Either a certificate fault or the conduct set next makes the exchange end by itself.
    ZV_START_RELAY_SERVER((c.trustedIssuer ? trusted : untrusted)->Issue(options));
    hub.SetConduct(c.conduct);
    Run(c.host);
    EXPECT_TRUE(EndsWithin(60s));
    EXPECT_EQ(Registered().size(), c.registers ? 1u : 0u);
    // A server that is not the relay host's never sees the websocket's request.
    if (!c.trustedIssuer || !c.certificateForRelayHost) {
        EXPECT_TRUE(hub.Record().handshakes.empty());
    }
}

// Only the last case registers, because that relay closes only after registration; every other
// case fails before an id is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelaySessionEndingThreadedPort443,
    ::testing::Values(
        EndingCase{"UnknownHost", RelayConduct::Normal, true, true, "relay.invalid", false},
        EndingCase{"CertificateOfAnotherHost", RelayConduct::Normal, true, false, "localhost", false},
        EndingCase{"UntrustedRoot", RelayConduct::Normal, false, true, "localhost", false},
        EndingCase{"FirstMessageNoGuid", RelayConduct::FirstMessageNotGuid, true, true, "localhost", false},
        EndingCase{"FirstMessageOf17MiB", RelayConduct::OversizedFirstMessage, true, true, "localhost",
                   false},
        EndingCase{"RelayClosesAfterRegistration", RelayConduct::CloseAfterRegistration, true, true,
                   "localhost", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelaySessionThreadedPort443, APushOfMoreThan16MiBEndsTheExchangeWithoutAReply) {
    ZV_START_RELAY_SERVER();
    Run();
    ASSERT_TRUE(WaitFor([](const auto& r) { return r.messages.size() >= 2; }));
    const std::string appId = hub.Record().appIds.at(0);
    // The session closes the connection, and the only reply left is the Registration.
    ASSERT_TRUE(hub.Push(appId, std::string(standin::RelayHub::oversizedMessageBytes, 'x')));
    EXPECT_TRUE(EndsWithin(60s));
    EXPECT_TRUE(WaitFor([](const auto& r) { return r.closedConnections == 1; }));
    EXPECT_EQ(Texts(false).size(), 1u);
}

TEST_F(RelaySessionThreadedPort443, ARelayThatNeverFinishesTlsIsLeftAtTheHandshakeLimit) {
    ZV_START_RELAY_SERVER();
    hub.SetConduct(RelayConduct::HoldBeforeTls);
    RelayTimeLimits limits;
    // The limit is shortened to 700 ms. The thread must end no sooner than that and within 5 s
    // more, while the hub reports one held connection and no registration.
    limits.tlsHandshake = 700ms;
    const auto started = std::chrono::steady_clock::now();
    Run(relaytest::relayHost, limits);
    ASSERT_TRUE(EndsWithin(10s));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, limits.tlsHandshake);
    EXPECT_LT(elapsed, limits.tlsHandshake + 5s);
    EXPECT_EQ(hub.Record().heldConnections, 1);
    EXPECT_TRUE(Registered().empty());
}

} // namespace
