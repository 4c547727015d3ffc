// The browser windows end to end: the add-on's windows on the stand-in's pages, in the simulated host's
// real browser. One browser, one simulated host and one stand-in serve every test of this program.

#include "BrowserWindowTable.hpp"
#include "Srv_ConfigurationService.hpp"
#include "controllers/AcapiJsObject.hpp"
#include "controllers/PaletteController.hpp"
#include "services/MessageStore.hpp"
#include "upkeep/ProjectInfoService.hpp"
#include "json/JsonFunctions.hpp"

#include "HostInterface/AttributeRecords.hpp"
#include "HostInterface/FourCharCode.hpp"
#include "HostInterface/HostErrors.hpp"
#include "HostInterface/LibraryRecords.hpp"
#include "hostsim/ScratchFolder.hpp"
#include "hostsim/SimulatedHost.hpp"
#include "hostsim/browser/KeyPin.hpp"
#include "standin/StandinService.hpp"
#include "testing/ChildProcess.hpp"
#include "testing/TestRootCertificates.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

namespace {

using zorvane::controllers::PaletteController;
using zorvane::xdWebEngine::PaletteIdentifiers;

constexpr std::chrono::seconds PageLimit(30);

struct Shared {
    hostsim::ScratchFolder scratch;
    std::unique_ptr<hostsim::SimulatedHost> host;
    std::unique_ptr<standin::StandinService> service;
    std::string serviceError;
    std::string browserError;
    bool browserStarted = false;
};
Shared* shared = nullptr;

class BrowserPagesTest : public ::testing::Test {
protected:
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
        launch.hostResolverRules = {"MAP *.veltrano.example 127.0.0.1:" +
                                    std::to_string(shared->service->Port())};
        launch.trustedKeyPins = {hostsim::PublicKeyPin(shared->service->CaCertificatePem())};
        shared->browserStarted = shared->host->StartBrowser(launch, &shared->browserError);
        zorvane::xdWebEngine::RegisterBrowserWindows(*PaletteController::getInstance());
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
    std::shared_ptr<PaletteController> Controller() { return PaletteController::getInstance(); }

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
    // What the page saw of its last call of the function: {"value":...}, {"undefined":true}.
    std::string Answer(Int32 window, const std::string& function) {
        return Eval(window, "window.answers['" + function + "']");
    }
    std::string CallAndWait(Int32 window, const std::string& function, const std::string& argumentsScript) {
        Eval(window, "delete window.answers['" + function + "'], call('" + function + "'" + argumentsScript +
                         "), true");
        WaitFor(window, "window.answers['" + function + "'] !== undefined");
        return Answer(window, function);
    }
    void Click(Int32 window, const std::string& id) {
        Eval(window, "document.getElementById('" + id + "').click(), true");
    }
    std::string Size(Int32 window) {
        const auto* state = Windows().Find(window);
        return std::to_string(state->width) + "x" + std::to_string(state->height) + " item " +
               std::to_string(state->items.at(1).width) + "x" + std::to_string(state->items.at(1).height);
    }
    std::vector<std::string> NewReports() {
        std::vector<std::string> texts;
        const auto reports = shared->host->Outputs().Reports();
        for (std::size_t i = reportsBefore; i < reports.size(); ++i)
            texts.push_back(reports[i].text);
        return texts;
    }
    // Shows the dialog and runs the script once, inside its modal loop; the script must close it.
    void InDialog(PaletteIdentifiers id, std::function<void(Int32 window)> script) {
        bool ran = false;
        Windows().SetModalHook([&](Int32 window) {
            if (ran || Windows().ModalStack().size() != 1)
                return;
            ran = true;
            script(window);
        });
        Controller()->Show(id);
        EXPECT_TRUE(ran);
        EXPECT_TRUE(Windows().ModalStack().empty());
    }

    // The Update palette: its page retitles it once loaded, and another test may have shown it before.
    const hostsim::WindowState* UpdatePalette() {
        if (const auto* palette = Windows().FindByTitle(GS::UniString("Verify textures")))
            return palette;
        return Windows().FindByTitle(GS::UniString("Update"));
    }

    std::size_t reportsBefore = 0;
};

TEST_F(BrowserPagesTest, TheSettingsPageSeesEveryAnswerAndSetsLanguageAndSize) {
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        EXPECT_EQ(Answer(window, "getVersionInfo"), R"({"value":"v2.2.2"})");
        EXPECT_EQ(Answer(window, "setWindowTitle"), R"({"value":true})");
        EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), "Settings");
        EXPECT_EQ(Size(window), "1244x788 item 1240x784");

        Click(window, "language-fr-BE");
        WaitFor(window, "window.answers.getCurrentLanguage.value === 'fr-BE'");
        EXPECT_EQ(Answer(window, "setLanguage"), R"({"value":true})");
        EXPECT_EQ(zorvane::services::ConfigurationService::getInstance()->getLanguage().value_or(GS::UniString()).ToUtf8(), "fr-BE");

        EXPECT_EQ(CallAndWait(window, "resize", R"(, '{"x":800,"y":600}')"), R"({"value":true})");
        EXPECT_EQ(Size(window), "800x600 item 796x596");
        EXPECT_EQ(CallAndWait(window, "resize", ", '{}'"), R"({"value":true})");
        EXPECT_EQ(Size(window), "0x0 item 0x0");

        Click(window, "close");
        Windows().PumpUntil([&] { return Windows().Find(window)->closeResponse.has_value(); }, PageLimit);
    });
    EXPECT_EQ(NewReports(), std::vector<std::string>{});
}

TEST_F(BrowserPagesTest, TheConsentPageStoresTheConsentAndOpensThePrivacyStatement) {
    const auto projectInfo = veltrano::services::ProjectInfoService::GetInstance();
    std::vector<bool> consents;
    InDialog(PaletteIdentifiers::ShareData, [&](Int32 window) {
        WaitReady(window);
        EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), "Data sharing");
        Click(window, "accept");
        WaitFor(window, "window.answers.consent_accept !== undefined");
        EXPECT_EQ(Answer(window, "consent_accept"), R"({"undefined":true})");
        consents.push_back(projectInfo->HasConsent());
        Click(window, "reject");
        WaitFor(window, "window.answers.consent_reject !== undefined");
        consents.push_back(projectInfo->HasConsent());
        Click(window, "view");
        WaitFor(window, "window.answers.consent_view !== undefined");
        Click(window, "close");
        Windows().PumpUntil([&] { return Windows().Find(window)->closeResponse.has_value(); }, PageLimit);
    });
    EXPECT_EQ(consents, (std::vector<bool>{true, false}));
    const auto opens = shared->host->Outputs().ShellOpens();
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(opens.back().verb + " " + opens.back().target, "Open https://www.veltrano.example/privacy");
}

// Consent is only worth what it tells: every item of what the add-on sends is named on the page the user
// consents on, in words a user reads.
TEST_F(BrowserPagesTest, TheConsentPageNamesEveryItemTheAddOnSends) {
    // What the page must say for each item of the project data, by its key in the request body.
    const std::vector<std::pair<std::string, std::string>> wording = {
        {"ProjectName", "the project's name"},
        {"FileName", "the full location of the project file"},
        {"Trigger", "the occasion"},
        {"Address", "street, city and country"},
        {"TotalArea", "floor area"},
        {"TotalVolume", "volume"},
        {"PluginVersion", "version of this add-on"},
        {"Textures", "which Veltrano textures the walls use, and the wall area"},
    };
    // The keys of the body the add-on sends for the open project, every key written (null when unset).
    shared->host->NewProject("Consent");
    shared->host->Project().Storeys().Put(hostsim::StoreyDefinition{0, 0, 0.0, ""});
    const auto data = veltrano::services::ProjectInfoService::GetInstance()->CollectProjectData(
        GS::UniString("Untitled"), GS::UniString("OnLoad"));
    ASSERT_TRUE(data.has_value());
    const std::string body = zorvane::json::ToJsonString(*data, false).ToUtf8();
    rapidjson::Document document;
    document.Parse(body.c_str());
    ASSERT_TRUE(document.IsObject()) << body;
    std::vector<std::string> sent;
    const rapidjson::Value& root = document;
    for (const auto& member : root.GetObject())
        sent.emplace_back(member.name.GetString(), member.name.GetStringLength());
    ASSERT_FALSE(sent.empty());

    InDialog(PaletteIdentifiers::ShareData, [&](Int32 window) {
        WaitReady(window);
        for (const std::string& key : sent) {
            SCOPED_TRACE(key);
            std::string words;
            for (const auto& [item, text] : wording)
                if (item == key)
                    words = text;
            ASSERT_FALSE(words.empty()) << "the add-on sends " << key << ", for which the page has no words";
            // The item's line is on the page, visible, and says what the item is.
            EXPECT_EQ(Eval(window, "(() => { const line = document.querySelector('[data-item~=\"" + key +
                                       "\"]'); return !!line && line.getClientRects().length > 0 && "
                                       "line.innerText.includes(\"" + words + "\"); })()"),
                      "true");
        }
        EXPECT_EQ(Eval(window, "document.querySelector('main').innerText.includes('Nothing else about the "
                               "project is shared.')"),
                  "true");
        Click(window, "close");
        Windows().PumpUntil([&] { return Windows().Find(window)->closeResponse.has_value(); }, PageLimit);
    });
    EXPECT_EQ(NewReports(), std::vector<std::string>{});
}

// A texture check that could not be made shows on the verify page as a failed check, with the host's alert
// saying why, never as "all textures still available".
TEST_F(BrowserPagesTest, TheVerifyPageShowsACheckThatCouldNotBeMadeAsFailed) {
    shared->host->NewProject("With a brand texture");
    const std::string id = "6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7";
    hostsim::StoredPart part;
    part.typeId = HostLibraryPartType_Object;
    part.documentName = GS::UniString("Texture");
    part.folder = shared->host->Project().Library().Root();
    part.ownUnId = "{" + id + "}-{" + id + "}";
    part.parentUnId = "{F7CE8703-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}";
    part.sections.push_back({FourCharCode("VLT1"), R"({"TextureId":")" + id + R"("})"});
    shared->host->Project().Parts().Seed(part);
    hostsim::StoredAttribute material;
    material.typeId = HostAttributeType_BuildingMaterial;
    material.name = "Brick";
    material.addOnData = hostsim::StoredAddOnData{1, 0x5757, id};
    ASSERT_EQ(NoError, shared->host->Project().Attributes().Seed(material));
    // A language the settings do not know names no address to check with.
    const auto configuration = zorvane::services::ConfigurationService::getInstance();
    const auto language = configuration->getLanguage();
    configuration->SetLanguage("xx-XX");

    Controller()->Show(PaletteIdentifiers::Update);
    const auto* palette = UpdatePalette();
    ASSERT_NE(palette, nullptr);
    const Int32 window = palette->id;
    WaitReady(window);
    Eval(window, "delete window.answers.update, true");
    Click(window, "verify");
    WaitFor(window, "window.answers.update !== undefined");
    EXPECT_EQ(Answer(window, "update"), R"({"undefined":true})");
    EXPECT_EQ(Eval(window, "document.getElementById('summary').textContent"), R"("The check failed.")");
    EXPECT_EQ(NewReports(), (std::vector<std::string>{"failed\n The textures could not be checked: no address "
                                                      "of the texture service is set for the current language."}));
    EXPECT_EQ(CallAndWait(window, "close", ""), R"({"undefined":true})");

    configuration->SetLanguage(language.value_or(GS::UniString("nl-BE")));
    shared->host->NewProject("Untitled");
}

// The add-on downloads the texture itself, always from port 443, so this test serves it there too.
TEST_F(BrowserPagesTest, AnImportFromTheImportPageOpensTheMessageWindowNestedPort443) {
    standin::StandinSettings settings;
    settings.port = 443;
    std::unique_ptr<standin::StandinService> packages;
    // Other test programs take the port for a moment at a time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!packages) {
        try {
            packages = std::make_unique<standin::StandinService>(settings, [](const std::string&) {});
        } catch (const std::exception& error) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "cannot serve on 127.0.0.1:443: " << error.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    zvtest::AddTestRootCertificate(packages->CaCertificatePem());
    const std::string address =
        standin::StandinService::DownloadAddress(packages->Catalogue().Named("normal").textureId);
    std::string shownMessage;
    std::size_t depthOfMessage = 0;
    bool ran = false;
    Windows().SetModalHook([&](Int32 window) {
        if (ran && Windows().ModalStack().size() == 1)
            return;
        if (Windows().ModalStack().size() == 2) {
            // The message window, opened by the import while the import page waits for its answer.
            depthOfMessage = 2;
            WaitReady(window);
            shownMessage = Eval(window, "document.getElementById('message').textContent");
            Click(window, "close");
            Windows().PumpUntil([&] { return Windows().Find(window)->closeResponse.has_value(); }, PageLimit);
            return;
        }
        ran = true;
        WaitReady(window);
        Eval(window, "document.getElementById('address').value = '" + address + "', true");
        Click(window, "import");
        WaitFor(window, "window.answers.import !== undefined");
        EXPECT_EQ(Answer(window, "import"), R"({"value":true})");
        Click(window, "close");
        Windows().PumpUntil([&] { return Windows().Find(window)->closeResponse.has_value(); }, PageLimit);
    });
    Controller()->Show(PaletteIdentifiers::Import);
    EXPECT_EQ(depthOfMessage, 2u);
    const auto stored = zorvane::services::MessageStore::getInstance()->getMessage();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(shownMessage, "\"" + stored->message.value.value_or(GS::UniString()).ToUtf8() + "\"");
    EXPECT_FALSE(shownMessage.empty());
    EXPECT_EQ(shared->host->Project().Parts().Saved().size(), 1u);
    zvtest::ClearTestRootCertificates();
}

TEST_F(BrowserPagesTest, TheVerifyPalettesPageShowsTheCheckAndClosingHidesThePalette) {
    Controller()->Show(PaletteIdentifiers::Update);
    const auto* palette = UpdatePalette();
    ASSERT_NE(palette, nullptr);
    const Int32 window = palette->id;
    EXPECT_TRUE(palette->visible);
    WaitReady(window);
    EXPECT_EQ(palette->title.ToUtf8(), "Verify textures");
    // An answer of an earlier check on the same page does not count.
    Eval(window, "delete window.answers.update, true");
    Click(window, "verify");
    WaitFor(window, "window.answers.update !== undefined");
    // The simulated project uses no brand texture.
    EXPECT_EQ(Answer(window, "update"), R"({"value":"{\"hasProducts\":false}"})");
    EXPECT_EQ(Eval(window, "document.getElementById('summary').textContent"),
              R"("This project uses no Veltrano textures.")");
    EXPECT_EQ(CallAndWait(window, "close", ""), R"({"undefined":true})");
    EXPECT_FALSE(palette->visible);
    // A second "close" from the same page changes nothing.
    EXPECT_EQ(CallAndWait(window, "close", ""), R"({"undefined":true})");
    EXPECT_FALSE(palette->visible);
    // The host's cookie deletion reaches the browser.
    EXPECT_EQ(Eval(window, "document.cookie = 'seen=1; Secure', document.cookie"), R"("seen=1")");
    EXPECT_EQ(Windows().BrowserDeleteCookies(window, 1), NoError);
    EXPECT_EQ(Eval(window, "document.cookie"), R"("")");
    const auto picture = Windows().Screenshot(window);
    ASSERT_TRUE(picture.has_value());
    ASSERT_GT(picture->size(), 8u);
    EXPECT_EQ(std::string(picture->begin() + 1, picture->begin() + 4), "PNG");
    EXPECT_EQ(NewReports(), std::vector<std::string>{});
}

// The program opens a window on the stand-in's pages in a browser of its own and saves its picture.
TEST_F(BrowserPagesTest, TheHostsimProgramSavesAPictureOfAWindow) {
    const auto folder = shared->scratch.Path() / "program";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ca.pem") << shared->service->CaCertificatePem();
    const auto picture = folder / "consent.png";
    const auto run = zvtest::RunProgram(
        HOSTSIM_PATH,
        {"window", "--root", (folder / "root").string(), "--ca-file", (folder / "ca.pem").string(),
         "--pages-port", std::to_string(shared->service->Port()), "--screenshot", picture.string(), "2"},
        {}, std::chrono::seconds(120));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string firstLine = run.out.substr(0, run.out.find('\n'));
    EXPECT_EQ(firstLine,
              "window \"Data sharing\" 1244x788 on https://generator.veltrano.example/data-consent");
    std::ifstream in(picture, std::ios::binary);
    std::string signature(8, '\0');
    in.read(signature.data(), 8);
    EXPECT_EQ(signature, std::string("\x89PNG\r\n\x1a\n", 8));
}

// Runs last, since it ends the browser that every test shares.
class BrowserEndTest : public BrowserPagesTest {
protected:
    // The browser this program started: its child process running Chromium.
    static pid_t BrowserProcess() {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream status(entry.path() / "status");
            std::string line, name;
            pid_t parent = 0;
            while (std::getline(status, line)) {
                if (line.rfind("Name:", 0) == 0)
                    name = line.substr(line.find_first_not_of(" \t", 5));
                else if (line.rfind("PPid:", 0) == 0)
                    parent = static_cast<pid_t>(std::stol(line.substr(5)));
            }
            if (parent == getpid() && name.find("chrom") != std::string::npos)
                return static_cast<pid_t>(std::stol(entry.path().filename().string()));
        }
        return 0;
    }
};

TEST_F(BrowserEndTest, ABrowserThatDiesIsReportedAndTheOpenDialogCloses) {
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        const pid_t browser = BrowserProcess();
        ASSERT_GT(browser, 0);
        ASSERT_EQ(kill(browser, SIGKILL), 0);
        // Nothing closes the dialog now but the host, once it finds the browser gone.
    });
    EXPECT_FALSE(Windows().HasBrowser());
    const auto reports = NewReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("The browser failed: ", 0), 0u) << reports[0];
}

} // namespace
