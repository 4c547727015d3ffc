#pragma once

#include "hostsim/HostTestFixture.hpp"

#include "standin/StandinService.hpp"

#include "testing/Port443Binding.hpp"
#include "testing/TestRootCertificates.hpp"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// What the tests of the validation and the project-data sharing share: a simulated host whose settings
// send both services' requests to localhost, and the stand-in services on 127.0.0.1:443 (the requests
// always go to port 443), whose authority the add-on trusts.
namespace upkeeptest {

inline constexpr const char* credentials = "Basic Zm9yZXN0OmxhbnRlcm4zMDQwQVg=";

// The settings file the add-on reads on first use: one language whose services are on localhost.
inline constexpr const char* settingsText =
    R"({"language":"nl-BE","minport":3500,"maxport":3600,"relayUrl":"https://relay.example.test/VLTRelay/",)"
    R"("websocketUrl":"relay.example.test","languages":[{"code":"nl-BE",)"
    R"("updatesUrl":"https://localhost/api/textures/validate","projectDataUrl":"https://localhost/api/projectdata"}]})";

// The head of a request as the add-on sends it to the stand-in, up to the empty line.
inline std::string RequestHead(const std::string& path, std::size_t contentLength) {
    return "POST " + path +
           " HTTP/1.1\r\n"
           "Host: localhost\r\n"
           "User-Agent: Boost.Beast/313\r\n"
           "Content-Length: " +
           std::to_string(contentLength) + "\r\nAuthorization: " + credentials +
           "\r\n"
           "Content-Type: application/json\r\n"
           "\r\n";
}

// A simulated host with the settings in place; no service.
class UpkeepTest : public HostTest {
protected:
    void SetUp() override {
        const auto folder = host->SpecialLocationRoot(9) / "Veltrano" / "Archicad";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settingsv11.json", std::ios::binary) << settingsText;
    }
};

// Starts the stand-in services on 127.0.0.1:443 and trusts their authority. Other programs on the machine
// may hold the port for a while, so a bind that finds it taken is tried again for up to a minute. A bind
// refused for want of privileges throws at once.
inline std::unique_ptr<standin::StandinService> StartServicesOnPort443() {
    standin::StandinSettings settings;
    settings.port = 443;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        try {
            auto service = std::make_unique<standin::StandinService>(settings, [](const std::string&) {});
            zvtest::AddTestRootCertificate(service->CaCertificatePem());
            return service;
        } catch (const boost::system::system_error& error) {
            if (error.code() != boost::system::errc::address_in_use ||
                std::chrono::steady_clock::now() > giveUp)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Makes a test fixture run with the stand-in services; where port 443 cannot be had the test is skipped, or
// fails under CI.
template <typename Base> class WithServices : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        ZV_BIND_PORT_443(service = StartServicesOnPort443());
    }
    void TearDown() override {
        zvtest::ClearTestRootCertificates();
        service.reset();
        Base::TearDown();
    }

    std::unique_ptr<standin::StandinService> service;
};

} // namespace upkeeptest
