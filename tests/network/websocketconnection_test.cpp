/*
 * Runs a websocketconnection against the relay test server, whose conduct each test picks, and
 * checks what its two callbacks and the relay's record see. The fixture gives the connection a
 * message handler that records every pushed text and answers from a scripted list. It also gives a
 * registration callback that records the app id and whether it ran off the test thread. Both
 * callbacks write under one mutex, and the test thread reads copies taken under it. Most tests end
 * by resetting the connection and timing the destructor, which must join the connection's thread
 * within a second wherever the exchange stood.
 */
#include "network/websocketconnection.hpp"

#include "network/RelayTestServer.hpp"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using relaytest::Eventually;
using relaytest::RelayServerTest;
using standin::RelayConduct;
using veltrano::websockets::websocketconnection;

class WebsocketConnectionThreadedPort443 : public RelayServerTest {
protected:
    void TearDown() override {
        // The connection is reset before the relay server's teardown, so its thread is joined
        // while the relay still runs and before anything its callbacks touch goes away.
        connection.reset();
        RelayServerTest::TearDown();
    }

    // A connection whose message handler records each text and answers from `answers` in turn (true when
    // they run out); a handler that should throw is given by "throw".
    void Connect(std::vector<std::string> answers = {}) {
        // Each call builds a new connection whose thread calls both lambdas, so every write to the
        // shared fields happens under mutex.
        connection = std::make_unique<websocketconnection>(
            GS::UniString(relaytest::relayHost),
            [this, answers](const GS::UniString& text) {
                std::lock_guard lock(mutex);
                received.push_back(text.ToUtf8());
                // Picks by the count of texts received so far: with {"true", "false"}, the first
                // text gets answers[0] and is taken, the second is refused, and a third, past the
                // list, falls back to "true".
                const std::string answer =
                    received.size() <= answers.size() ? answers[received.size() - 1] : "true";
                // The text was recorded before the throw, so Received still lists it.
                if (answer == "throw")
                    throw std::runtime_error("handler broke");
                return answer == "true";
            },
            [this](API_Guid appId) {
                std::lock_guard lock(mutex);
                registered.push_back(appId);
                // Rewritten on each registration: true when the callback last ran on a thread
                // other than the one that built the fixture.
                registeredOnOtherThread = std::this_thread::get_id() != testThread;
            });
    }
    // Returns a copy taken under the lock, so the test thread can compare it while the
    // connection's thread may still append.
    std::vector<API_Guid> Registered() {
        std::lock_guard lock(mutex);
        return registered;
    }
    std::vector<std::string> Received() {
        std::lock_guard lock(mutex);
        return received;
    }
    // at(0) throws if the relay has recorded no app id yet, so callers wait for registration
    // first.
    std::string AppIdOnRelay() { return hub.Record().appIds.at(0); }

    const std::thread::id testThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<API_Guid> registered;
    std::vector<std::string> received;
    // Atomic because the callback writes it on the connection's thread while test bodies read it
    // without the mutex.
    std::atomic<bool> registeredOnOtherThread{false};
    std::unique_ptr<websocketconnection> connection;
};

TEST_F(WebsocketConnectionThreadedPort443, HoldsTheAppIdOnceTheRelayHasRegisteredTheAddOn) {
    ZV_START_RELAY_SERVER();
    hub.SetConduct(RelayConduct::SilentAfterHandshake);
    Connect();
    // The relay finished its handshake but says nothing more, so the connection has no app id to
    // report.
    ASSERT_TRUE(WaitFor([](const auto& r) { return !r.handshakes.empty(); }));
    EXPECT_FALSE(connection->getAppId().has_value());
    connection.reset();

    hub.SetConduct(RelayConduct::Normal);
    Connect();
    ASSERT_TRUE(Eventually([this] { return connection->getAppId().has_value(); }));
    // The relay's text id, parsed as a GS::Guid and converted, is what both getAppId and the
    // registration callback must carry.
    const API_Guid appId = GSGuid2APIGuid(GS::Guid(AppIdOnRelay().c_str()));
    EXPECT_EQ(*connection->getAppId(), appId);
    ASSERT_TRUE(Eventually([this] { return !Registered().empty(); }));
    EXPECT_EQ(Registered(), std::vector<API_Guid>{appId});
    EXPECT_TRUE(registeredOnOtherThread);
}

TEST_F(WebsocketConnectionThreadedPort443, TheAppIdStaysWhenTheRelayCloses) {
    ZV_START_RELAY_SERVER();
    hub.SetConduct(RelayConduct::CloseAfterRegistration);
    Connect();
    // The relay closes right after registering, yet the id already received stays and the callback
    // ran only once.
    ASSERT_TRUE(WaitFor([](const auto& r) { return r.closedConnections == 1; }));
    ASSERT_TRUE(Eventually([this] { return !Registered().empty(); }));
    EXPECT_EQ(connection->getAppId(), std::optional(GSGuid2APIGuid(GS::Guid(AppIdOnRelay().c_str()))));
    EXPECT_EQ(Registered().size(), 1u);
}

TEST_F(WebsocketConnectionThreadedPort443, EachPushIsAnsweredWithWhetherTheHandlerTookIt) {
    ZV_START_RELAY_SERVER();
    Connect({"true", "false", "throw", "true"});
    ASSERT_TRUE(WaitFor([](const auto& r) { return r.messages.size() >= 2; }));
    const std::vector<std::string> pushed = {"https://localhost/api/textures/update/1", "second", "third",
                                             "Ze\xC3\xAF\x6C"};
    for (const std::string& text : pushed)
        ASSERT_TRUE(hub.Push(AppIdOnRelay(), text));
    // Ten messages cover the two before the pushes plus four pushes and their four replies.
    ASSERT_TRUE(WaitFor([](const auto& r) { return r.messages.size() >= 10; }));
    const std::vector<std::string> replies = Texts(false);
    // The first reply predates the pushes; the other four follow the script: taken, refused,
    // thrown (reported as refused) and taken.
    EXPECT_EQ(std::vector<std::string>(replies.begin() + 1, replies.end()),
              (std::vector<std::string>{R"({"Success":true})", R"({"Success":false})", R"({"Success":false})",
                                        R"({"Success":true})"}));
    EXPECT_EQ(Received(), pushed);
}

// Wherever the exchange is, destroying the connection stops its loop and joins its thread within a second,
// and the relay sees the connection end.
struct StopCase {
    const char* name;
    RelayConduct conduct;
    // Chooses what the relay must see after the stop: the websocket closed, or, when the exchange
    // never got past TLS, the held connection closed.
    bool websocketOpens;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class WebsocketConnectionStopThreadedPort443 : public WebsocketConnectionThreadedPort443,
                                               public ::testing::WithParamInterface<StopCase> {};

TEST_P(WebsocketConnectionStopThreadedPort443, EndsTheThreadWithinASecond) {
    const StopCase& c = GetParam();
    ZV_START_RELAY_SERVER();
    hub.SetConduct(c.conduct);
    Connect();
    switch (c.conduct) {
    case RelayConduct::HoldBeforeTls:
        // The relay holds the TCP connection without starting TLS, so the thread waits in its TLS
        // handshake.
        ASSERT_TRUE(WaitFor([](const auto& r) { return r.heldConnections == 1; }));
        break;
    case RelayConduct::SilentAfterHandshake:
        ASSERT_TRUE(WaitFor([](const auto& r) { return !r.handshakes.empty(); }));
        // Past the handshake, into the wait for the first message.
        std::this_thread::sleep_for(200ms);
        break;
    default:
        // Under Normal conduct registration has happened and the thread waits for a push.
        ASSERT_TRUE(Eventually([this] { return !Registered().empty(); }));
        break;
    }
    const auto started = std::chrono::steady_clock::now();
    connection.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    if (c.websocketOpens) {
        EXPECT_TRUE(WaitFor([](const auto& r) { return r.closedConnections == 1; }, 5s));
    } else {
        // With no websocket, the only sign left is the relay's log line about closing the held
        // connection.
        EXPECT_TRUE(Eventually(
            [this] {
                const auto lines = Lines();
                return std::find(lines.begin(), lines.end(), "held connection closed") != lines.end();
            },
            5s));
    }
}

INSTANTIATE_TEST_SUITE_P(States, WebsocketConnectionStopThreadedPort443,
                         ::testing::Values(StopCase{"InTheTlsHandshake", RelayConduct::HoldBeforeTls, false},
                                           StopCase{"WaitingForTheFirstMessage",
                                                    RelayConduct::SilentAfterHandshake, true},
                                           StopCase{"WaitingForAPush", RelayConduct::Normal, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A listener on 127.0.0.1:443 that never accepts, with its queue filled: a further connect stays unanswered.
class FullListener {
public:
    // Binds with a backlog of 0 and never accepts, then fills the queue with three non-blocking
    // connects, which return at once instead of stalling the constructor.
    FullListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(443);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 0) != 0) {
            // errno is saved before close, which may overwrite it.
            const int error = errno;
            close(listener_);
            throw boost::system::system_error(error, boost::system::system_category(),
                                              "listen on 127.0.0.1:443");
        }
        for (int i = 0; i < 3; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(filler);
        }
    }
    ~FullListener() {
        for (int filler : fillers_)
            close(filler);
        close(listener_);
    }

    // Connects to 127.0.0.1:443 that wait for an answer.
    static int WaitingConnects() {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        int count = 0;
        // The spaces tie the pattern to an address column followed by the state column, so the
        // listener's own line is not counted; the fillers do match, which is why callers compare
        // against a count taken beforehand.
        while (std::getline(table, line))
            if (line.find(" 0100007F:01BB 02 ") != std::string::npos)
                ++count;
        return count;
    }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
};

TEST_F(WebsocketConnectionThreadedPort443, AStopWhileConnectingEndsTheThreadWithinASecond) {
    std::optional<FullListener> listener;
    ZV_BIND_PORT_443(listener.emplace());
    // Lets the fillers' connects settle before the baseline count is taken.
    std::this_thread::sleep_for(100ms);
    const int before = FullListener::WaitingConnects();
    Connect();
    // A count above the baseline shows the connection's own connect is waiting, so the reset below
    // interrupts a connect in progress.
    ASSERT_TRUE(Eventually([&] { return FullListener::WaitingConnects() > before; }));
    const auto started = std::chrono::steady_clock::now();
    connection.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(Registered().empty());
}

TEST(WebsocketConnectionThreaded, AnUnknownRelayHostEndsWithoutAnAppId) {
    std::atomic<bool> registered{false};
    // A host under the reserved .invalid domain never resolves, so no registration can happen.
    auto connection = std::make_unique<websocketconnection>(
        GS::UniString("relay.invalid"), [](const GS::UniString&) { return true; },
        [&registered](API_Guid) { registered = true; });
    // Gives the lookup time to fail before the destructor is timed.
    std::this_thread::sleep_for(300ms);
    const auto started = std::chrono::steady_clock::now();
    connection.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_FALSE(registered);
}

} // namespace
