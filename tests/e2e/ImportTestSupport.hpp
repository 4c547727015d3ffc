#pragma once

#include "controllers/TestWindows.hpp"
#include "hostsim/HostTestFixture.hpp"
#include "hostsim/ScratchFolder.hpp"

#include "standin/StandinService.hpp"

#include "controllers/PaletteController.hpp"
#include "services/MessageStore.hpp"
#include "testing/LoopbackTlsServer.hpp"
#include "testing/Port443Binding.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestRootCertificates.hpp"
#include "testing/ZipTestArchives.hpp"
#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What the end-to-end tests of the texture import share: a simulated host, a message window (5) whose
// page records what its "getMessage" call would answer, and the stand-in texture service on
// 127.0.0.1:443, where the import always sends its request.
namespace e2etest {

using WindowId = zorvane::xdWebEngine::PaletteIdentifiers;

inline constexpr const char* messagePage = "https://pages.example.test/import-texture-complete";

// The message store's message as the message page receives it, or "no value".
inline std::string StoredMessage() {
    const auto message = zorvane::services::MessageStore::getInstance()->getMessage();
    return message ? zorvane::json::ToJsonString<zorvane::models::Message>(*message, true).ToUtf8()
                   : std::string("no value");
}

inline void PostMessage(const char* text, bool isError) {
    zorvane::models::Message message;
    message.message.Set(text);
    message.isError.Set(isError);
    message.msgType.Set("TEXTURE_DOWNLOAD");
    zorvane::services::MessageStore::getInstance()->post(message);
}

// Lines written on the service's thread and read on the test's.
class LogLines {
public:
    void Add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A simulated host whose window controller makes a modal test window for id 5. The window's page
// records the message it would fetch when shown.
class ImportTest : public HostTest {
protected:
    void SetUp() override {
        const auto controller = zorvane::controllers::PaletteController::getInstance();
        controller->RegisterTitle(WindowId::Msg, "Msg");
        controller->RegisterSize(WindowId::Msg, 1244, 788);
        controller->RegisterUrlProvider(WindowId::Msg, [] { return GS::UniString(messagePage); });
        controller->RegisterFactory(WindowId::Msg, [this] {
            auto window = std::make_shared<zorvane::testing::TestWindow>("msg", false, windowCalls);
            window->failOpen = failWindowOpen;
            window->whileShown = [this] { pageMessages.push_back(StoredMessage()); };
            return window;
        });
    }
    void TearDown() override {
        // The factory refers to this test; later tests register their own.
        zorvane::controllers::PaletteController::getInstance()->RegisterFactory(WindowId::Msg, {});
    }

    // The calls of a message window that was shown once and closed by the user.
    static zorvane::testing::CallLog ShownOnce() {
        return {"msg made", std::string("msg open ") + messagePage + " 1244x788 Msg", "msg show",
                "msg closed", "msg destroyed"};
    }

    const std::filesystem::path& LibraryRoot() { return host->Project().Library().Root(); }
    std::vector<std::string> LibraryFiles() { return zvtest::FilesBelow(LibraryRoot()); }
    std::vector<std::string> RawImages() {
        const std::filesystem::path folder = LibraryRoot() / "veltrano" / "rawimages";
        return std::filesystem::exists(folder) ? zvtest::FilesBelow(folder) : std::vector<std::string>{};
    }
    const std::vector<hostsim::StoredPart>& SavedParts() { return host->Project().Parts().Saved(); }
    std::string FolderOf(const hostsim::StoredPart& part) {
        return host->Project().Library().RelativePath(IO::Location(part.folder)).value_or("<outside>");
    }

    std::shared_ptr<zorvane::testing::CallLog> windowCalls = std::make_shared<zorvane::testing::CallLog>();
    // What the message page found each time the window was shown.
    std::vector<std::string> pageMessages;
    bool failWindowOpen = false;
};

// The import against the stand-in service on 127.0.0.1:443, whose authority the add-on trusts.
class StandinImportTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        standin::StandinSettings settings;
        settings.port = 443;
        ZV_BIND_PORT_443(service = std::make_unique<standin::StandinService>(
                                     settings, [this](const std::string& line) { serviceLog.Add(line); }));
        zvtest::AddTestRootCertificate(service->CaCertificatePem());
    }
    void TearDown() override {
        zvtest::ClearTestRootCertificates();
        service.reset();
        ImportTest::TearDown();
    }

    const standin::FixtureTexture& Texture(const std::string& name) {
        return service->Catalogue().Named(name);
    }
    std::string Address(const std::string& name) {
        return standin::StandinService::DownloadAddress(Texture(name).textureId);
    }
    std::string TextureIdText(const std::string& name) {
        return Texture(name).textureId.ToUniString().ToUtf8();
    }
    // The service's log line for a package it served.
    std::string ServedLine(const std::string& target, const std::string& name) {
        return "GET " + target + " -> 200, " + std::to_string(Texture(name).package.size()) + " bytes (" +
               name + ")";
    }

    LogLines serviceLog;
    std::unique_ptr<standin::StandinService> service;
};

// The import against a TLS server of the test's own on 127.0.0.1:443, whose authority the add-on trusts: the
// test serves the package, or the fault, it needs.
class OwnServerImportTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        ZV_BIND_PORT_443(
            server = std::make_unique<zvtest::LoopbackTlsServer>(authority.Issue({}), "127.0.0.1", 443));
        zvtest::AddTestRootCertificate(authority.CertificatePem());
    }
    void TearDown() override {
        zvtest::ClearTestRootCertificates();
        server.reset();
        ImportTest::TearDown();
    }

    static constexpr const char* address = "https://localhost/api/textures/update/package";

    zvtest::TestCertificateAuthority authority{"Import test root"};
    std::unique_ptr<zvtest::LoopbackTlsServer> server;
};

// The simulated host's program against the stand-in service on 127.0.0.1:443, trusting the authority the
// service wrote to a file.
class StandinProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::StandinSettings settings;
        settings.port = 443;
        settings.caFile = scratch.Path() / "ca.pem";
        ZV_BIND_PORT_443(service =
                             std::make_unique<standin::StandinService>(settings, [](const std::string&) {}));
    }

    // The environment variable that makes the program trust the service's authority.
    std::string Trust() const {
        return std::string(zvtest::testRootCertificatesVariable) + "=" + (scratch.Path() / "ca.pem").string();
    }
    std::string Address(const std::string& name) const {
        return standin::StandinService::DownloadAddress(service->Catalogue().Named(name).textureId);
    }

    hostsim::ScratchFolder scratch;
    std::unique_ptr<standin::StandinService> service;
};

} // namespace e2etest
