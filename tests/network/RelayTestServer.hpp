#pragma once

#include "standin/StandinServer.hpp"
#include "standin/relay/RelayHub.hpp"

#include "testing/Port443Binding.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestRootCertificates.hpp"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The stand-in relay on 127.0.0.1:443, where the add-on's relay connection always goes, under a root that
// the add-on trusts through the test seam. The relay host of these tests is "localhost", as for the HTTPS
// client's tests against the stand-in.
namespace relaytest {

using namespace std::chrono_literals;

inline constexpr const char* relayHost = "localhost";

// Polls until condition holds or the time is up; true when it holds.
inline bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class RelayServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        trusted = std::make_unique<zvtest::TestCertificateAuthority>("Relay Test Root");
        untrusted = std::make_unique<zvtest::TestCertificateAuthority>("Relay Unknown Root");
        zvtest::AddTestRootCertificate(trusted->CertificatePem());
    }
    static void TearDownTestSuite() {
        zvtest::ClearTestRootCertificates();
        trusted.reset();
        untrusted.reset();
    }
    void TearDown() override { server.reset(); }

    // Serves the relay with a certificate of the given authority (by default one for "localhost" and
    // 127.0.0.1 under the trusted root). Where binding port 443 needs privileges the test lacks, it skips or
    // fails as ZV_BIND_PORT_443 says; call it through ZV_START_RELAY_SERVER, which then ends the test.
    void StartServer(const zvtest::KeyAndCertificate& identity) {
        ZV_BIND_PORT_443(server = std::make_unique<standin::StandinServer>(
                             identity, "127.0.0.1", 443, standin::ServiceRouter{},
                             [this](const std::string& line) { AddLine(line); }, standin::ServerLimits{},
                             hub.Hooks()));
    }
    void StartServer() { StartServer(trusted->Issue({})); }

    bool WaitFor(const std::function<bool(const standin::RelayRecord&)>& done,
                 std::chrono::milliseconds timeout = 10s) {
        return hub.WaitUntil(done, timeout);
    }
    // The relay's messages on connection 1, in order.
    std::vector<std::string> Texts(bool fromRelay) {
        std::vector<std::string> texts;
        for (const auto& message : hub.Record().messages)
            if (message.fromRelay == fromRelay)
                texts.push_back(message.text);
        return texts;
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(linesMutex);
        return lines;
    }

    void AddLine(const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    }

    static inline std::unique_ptr<zvtest::TestCertificateAuthority> trusted;
    static inline std::unique_ptr<zvtest::TestCertificateAuthority> untrusted;
    // Declared before the server, which refers to them.
    std::mutex linesMutex;
    std::vector<std::string> lines;
    standin::RelayHub hub;
    std::unique_ptr<standin::StandinServer> server;
};

} // namespace relaytest

// A skip or a failure inside a helper ends only the helper: the test itself ends here when its server did
// not start.
#define ZV_START_RELAY_SERVER(...)                                                                           \
    do {                                                                                                     \
        StartServer(__VA_ARGS__);                                                                            \
        if (IsSkipped() || HasFatalFailure())                                                                \
            return;                                                                                          \
    } while (false)
