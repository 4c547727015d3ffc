#pragma once

#include "BrowserWindowTable.hpp"
#include "controllers/PaletteController.hpp"

#include "hostsim/ScratchFolder.hpp"
#include "hostsim/SimulatedHost.hpp"
#include "hostsim/browser/KeyPin.hpp"
#include "standin/StandinService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

constexpr std::chrono::seconds PageLimit(30);

// A suite of browser tests: its first test starts a simulated host, a stand-in that serves the maker's pages
// and the host's real browser, which serve every test of the suite and end with it.
class BrowserTest : public ::testing::Test {
protected:
    struct Shared {
        hostsim::ScratchFolder scratch;
        std::unique_ptr<hostsim::SimulatedHost> host;
        std::unique_ptr<standin::StandinService> service;
        std::string serviceError;
        std::string browserError;
        bool browserStarted = false;
    };
    static inline Shared* shared = nullptr;

    static void SetUpTestSuite() {
        shared = new Shared;
        shared->host = std::make_unique<hostsim::SimulatedHost>(shared->scratch.Path());
        // The pages come from a stand-in on a free port, to which the browser maps the maker's host names.
        standin::StandinSettings settings;
        settings.port = 0;
        try {
            shared->service = std::make_unique<standin::StandinService>(settings, [](const std::string&) {});
        } catch (const std::exception& error) {
            shared->serviceError = std::string("the stand-in cannot serve: ") + error.what();
            return;
        }
        hostsim::ChromiumLaunch launch;
        // Another site's pages come from the stand-in as well.
        const std::string port = std::to_string(shared->service->Port());
        launch.hostResolverRules = {"MAP *.veltrano.example 127.0.0.1:" + port,
                                    "MAP attacker.example 127.0.0.1:" + port};
        launch.trustedKeyPins = {hostsim::PublicKeyPin(shared->service->CaCertificatePem())};
        shared->browserStarted = shared->host->StartBrowser(launch, &shared->browserError);
        zorvane::xdWebEngine::RegisterBrowserWindows(*zorvane::controllers::PaletteController::getInstance());
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(shared->service) << shared->serviceError;
        if (!shared->browserStarted) {
            // CI must run these tests; a machine without a browser only says why it did not.
            if (std::getenv("CI") != nullptr)
                FAIL() << "no browser: " << shared->browserError;
            GTEST_SKIP() << "no browser: " << shared->browserError;
        }
        Windows().SetModalHook(nullptr);
        reportsBefore = shared->host->Outputs().Reports().size();
    }
    void TearDown() override { Windows().SetModalHook(nullptr); }

    hostsim::WindowSystem& Windows() { return shared->host->Windows(); }

    std::string Eval(Int32 window, const std::string& expression) {
        return Windows().Evaluate(window, expression).value_or("<no page>");
    }
    // Pumps the host's events until the expression is true in the window's page.
    void WaitFor(Int32 window, const std::string& expression) {
        const bool done = Windows().PumpUntil(
            [&] { return Eval(window, "Boolean(" + expression + ")") == "true"; }, PageLimit);
        ASSERT_TRUE(done) << "waited in vain for " << expression << " in " << Eval(window, "location.href");
    }
    void WaitReady(Int32 window) { WaitFor(window, "document.documentElement.dataset.ready === '1'"); }
    // Pumps until the window's page is the address and has loaded.
    void WaitLoaded(Int32 window, const std::string& address) {
        WaitFor(window,
                "location.href === '" + address + "' && document.documentElement.dataset.ready === '1'");
    }
    // The window's own page goes to the address; waits until it has loaded there.
    void GoTo(Int32 window, const std::string& address) {
        Eval(window, "location.href = '" + address + "', true");
        WaitLoaded(window, address);
    }
    // The texts of the reports the host showed since the test began (or since reportsBefore was last set).
    std::vector<std::string> NewReports() {
        std::vector<std::string> texts;
        const auto reports = shared->host->Outputs().Reports();
        for (std::size_t i = reportsBefore; i < reports.size(); ++i)
            texts.push_back(reports[i].text);
        return texts;
    }

    std::size_t reportsBefore = 0;
};

} // namespace zvtest
