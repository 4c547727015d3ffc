// The browser windows end to end: the add-on's windows on the stand-in's pages, in the simulated host's
// real browser. One browser, one simulated host and one stand-in serve every test of this program.

#include "BrowserTestFixture.hpp"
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
#include "hostsim/SimulatedHost.hpp"
#include "standin/StandinService.hpp"
#include "testing/ChildProcess.hpp"
#include "testing/Port443Binding.hpp"
#include "testing/TestRootCertificates.hpp"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

namespace {

using zorvane::controllers::PaletteController;
using zorvane::xdWebEngine::PaletteIdentifiers;

using zvtest::PageLimit;

// A bound that guards against a hang alone: far above what the step takes even on a busy machine (well
// under a second), and below the browser's command limit (15 s), which the faults these tests guard against
// waited out.
constexpr std::chrono::seconds HangGuard(10);

// The text as a JavaScript string literal.
std::string ScriptLiteral(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

class BrowserPagesTest : public zvtest::BrowserTest {
protected:
    std::shared_ptr<PaletteController> Controller() { return PaletteController::getInstance(); }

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

    // Shows the Update palette and waits for its page: its window.
    Int32 ShownUpdatePalette() {
        Controller()->Show(PaletteIdentifiers::Update);
        const auto* palette = UpdatePalette();
        if (palette == nullptr)
            throw std::runtime_error("the Update palette was not shown");
        WaitReady(palette->id);
        return palette->id;
    }
    // The Update palette: its page retitles it once loaded, and another test may have shown it before.
    const hostsim::WindowState* UpdatePalette() {
        if (const auto* palette = Windows().FindByTitle(GS::UniString("Verify textures")))
            return palette;
        return Windows().FindByTitle(GS::UniString("Update"));
    }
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
        EXPECT_EQ(zorvane::services::ConfigurationService::getInstance()
                      ->getLanguage()
                      .value_or(GS::UniString())
                      .ToUtf8(),
                  "fr-BE");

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
                                       "line.innerText.includes(\"" +
                                       words + "\"); })()"),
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

    const Int32 window = ShownUpdatePalette();
    Eval(window, "delete window.answers.update, true");
    Click(window, "verify");
    WaitFor(window, "window.answers.update !== undefined");
    EXPECT_EQ(Answer(window, "update"), R"({"undefined":true})");
    EXPECT_EQ(Eval(window, "document.getElementById('summary').textContent"), R"("The check failed.")");
    EXPECT_EQ(NewReports(),
              (std::vector<std::string>{"failed\n The textures could not be checked: no address "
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
    const auto serve = [&] {
        // Other test programs take the port for a moment at a time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            try {
                packages = std::make_unique<standin::StandinService>(settings, [](const std::string&) {});
                return;
            } catch (const boost::system::system_error& error) {
                if (error.code() != boost::system::errc::address_in_use ||
                    std::chrono::steady_clock::now() >= deadline)
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    ZV_BIND_PORT_443(serve());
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

// Every call of the page gets its answer, even when its argument holds text the browser's protocol cannot
// carry: then the function does not run, the page gets no value and the report says why.
TEST_F(BrowserPagesTest, ACallWhoseArgumentCannotBeDecodedIsAnsweredAndReported) {
    const auto configuration = zorvane::services::ConfigurationService::getInstance();
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        const std::string languageBefore = configuration->getLanguage().value_or(GS::UniString()).ToUtf8();
        // As JavaScript string literals: lone high and low surrogates, one inside other text, a reversed
        // pair.
        for (const char* text : {R"('\ud800')", R"('\udc00')", R"('nl\ud800BE')", R"('\udfff\ud800')"}) {
            const std::size_t before = shared->host->Outputs().Reports().size();
            EXPECT_EQ(CallAndWait(window, "setLanguage", std::string(", ") + text), R"({"undefined":true})")
                << text;
            // No ASSERT inside the dialog's loop: the dialog must still be closed below.
            const auto reports = shared->host->Outputs().Reports();
            EXPECT_EQ(reports.size(), before + 1) << text;
            EXPECT_EQ(
                reports.size() > before ? reports.back().text : std::string(),
                "The page's call of ACAPI.setLanguage was not delivered: its argument holds text that is "
                "not valid Unicode.");
            EXPECT_EQ(configuration->getLanguage().value_or(GS::UniString()).ToUtf8(), languageBefore)
                << text;
        }
        // A call of the binding by hand whose argument is no JSON text is told as such.
        const std::size_t before = shared->host->Outputs().Reports().size();
        Eval(window,
             "window.__hostsimCall(JSON.stringify({object: 'ACAPI', function: 'setLanguage', id: 999, "
             "argument: 'nl-BE'})), true");
        Windows().PumpUntil([&] { return shared->host->Outputs().Reports().size() > before; }, PageLimit);
        const auto reports = shared->host->Outputs().Reports();
        EXPECT_EQ(reports.size() > before ? reports.back().text : std::string(),
                  "The page's call of ACAPI.setLanguage was not delivered: its argument is not JSON.");
        // A whole surrogate pair is text like any other.
        EXPECT_EQ(CallAndWait(window, "setWindowTitle", R"(, 'Tegels \ud83e\uddf1')"), R"({"value":true})");
        EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), "Tegels \xF0\x9F\xA7\xB1");
        Click(window, "close");
        Windows().PumpUntil([&] { return Windows().Find(window)->closeResponse.has_value(); }, PageLimit);
    });
}

// A window whose page goes to another site keeps the object in that page's window, but the add-on acts for
// the maker's pages alone: every call there answers nothing and changes nothing, and the debug output says
// why. Back on the maker's site the functions act again.
TEST_F(BrowserPagesTest, APageThatNavigatesAwayFromTheMakersSiteGetsNoEffect) {
    const auto projectInfo = veltrano::services::ProjectInfoService::GetInstance();
    const std::string away = "https://attacker.example/data-consent";
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), "Settings");
        EXPECT_EQ(CallAndWait(window, "consent_reject", ""), R"({"undefined":true})");
        EXPECT_FALSE(projectInfo->HasConsent());
        const std::size_t debugBefore = shared->host->Outputs().DebugText().size();

        GoTo(window, away);
        // The page's own start: "getVersionInfo", "getCurrentLanguage" and "setWindowTitle".
        EXPECT_EQ(Answer(window, "getVersionInfo"), R"({"undefined":true})");
        EXPECT_EQ(Answer(window, "setWindowTitle"), R"({"undefined":true})");
        EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), "Settings");
        EXPECT_EQ(CallAndWait(window, "consent_accept", ""), R"({"undefined":true})");
        EXPECT_FALSE(projectInfo->HasConsent());
        EXPECT_EQ(CallAndWait(window, "resize", R"(, '{"x":300,"y":200}')"), R"({"undefined":true})");
        EXPECT_EQ(Size(window), "1244x788 item 1240x784");
        EXPECT_EQ(CallAndWait(window, "close", ""), R"({"undefined":true})");
        EXPECT_FALSE(Windows().Find(window)->closeResponse.has_value());
        const std::string debug = shared->host->Outputs().DebugText().substr(debugBefore);
        EXPECT_NE(debug.find("ACAPI: \"consent_accept\" refused: the page that called, \"" + away +
                             "\", is no https page of the maker's hosts"),
                  std::string::npos)
            << debug;

        // Back on the maker's page, whether the browser keeps it from before or loads it anew, its calls
        // act again.
        Eval(window, "history.back(), true");
        WaitFor(window, "location.host === 'generator.veltrano.example' && "
                        "document.documentElement.dataset.ready === '1'");
        EXPECT_EQ(CallAndWait(window, "getVersionInfo", ""), R"({"value":"v2.2.2"})");
        // And as well when the page goes there by itself.
        GoTo(window, away);
        Eval(window, "location.href = 'https://generator.veltrano.example/settings', true");
        WaitFor(window, "location.host === 'generator.veltrano.example' && "
                        "document.documentElement.dataset.ready === '1'");
        EXPECT_EQ(Answer(window, "getVersionInfo"), R"({"value":"v2.2.2"})");
        Click(window, "close");
        Windows().PumpUntil([&] { return Windows().Find(window)->closeResponse.has_value(); }, PageLimit);
    });
    EXPECT_EQ(NewReports(), std::vector<std::string>{});
}

// The palette keeps the object it registered when it opened, through every page it shows; away from the
// maker's site that object does nothing, and the menu's reload brings the palette's own page back.
TEST_F(BrowserPagesTest, ThePaletteWhosePageNavigatesAwayActsAgainOnlyOnceReloaded) {
    Controller()->Show(PaletteIdentifiers::Update);
    // The palette may have been made by an earlier test already: there is only ever the one.
    const hostsim::WindowState* palette = nullptr;
    for (const Int32 id : Windows().WindowIds()) {
        if (Windows().Find(id)->kind == HostWindowKind::Palette)
            palette = Windows().Find(id);
    }
    ASSERT_NE(palette, nullptr);
    const Int32 window = palette->id;
    ASSERT_TRUE(palette->visible);
    WaitReady(window);
    const std::string away = "https://attacker.example/verify-textures";
    GoTo(window, away);
    EXPECT_EQ(CallAndWait(window, "update", ""), R"({"undefined":true})");
    EXPECT_EQ(CallAndWait(window, "close", ""), R"({"undefined":true})");
    EXPECT_TRUE(palette->visible);

    Controller()->Navigate(PaletteIdentifiers::Update, nullptr);
    WaitFor(window, "location.host === 'generator.veltrano.example' && "
                    "document.documentElement.dataset.ready === '1'");
    EXPECT_EQ(CallAndWait(window, "update", ""), R"({"value":"{\"hasProducts\":false}"})");
    EXPECT_EQ(CallAndWait(window, "close", ""), R"({"undefined":true})");
    EXPECT_FALSE(palette->visible);
    EXPECT_EQ(NewReports(), std::vector<std::string>{});
}

// Only the window's top document holds the object. Frames inside the maker's page, whether of another
// host, of the maker's own host, "srcdoc" or "data:", find none, and calls they make of the host's raw
// binding by hand do nothing.
TEST_F(BrowserPagesTest, FramesOfTheMakersPageGetNoObjectAndTheirCallsDoNothing) {
    const auto projectInfo = veltrano::services::ProjectInfoService::GetInstance();
    // What each scripted frame does: tell the top page what it sees, then try both ways in.
    const std::string frameScript =
        "<script>"
        "parent.postMessage({acapi: typeof window.ACAPI, href: location.href.slice(0, 12)}, '*');"
        "if (window.ACAPI) window.ACAPI.consent_accept();"
        "if (typeof window.__hostsimCall === 'function')"
        "  window.__hostsimCall(JSON.stringify({object: 'ACAPI', function: 'consent_accept', id: 1}));"
        "</script>";
    InDialog(PaletteIdentifiers::ShareData, [&](Int32 window) {
        WaitReady(window);
        EXPECT_EQ(CallAndWait(window, "consent_reject", ""), R"({"undefined":true})");
        EXPECT_FALSE(projectInfo->HasConsent());
        Eval(window, R"((() => {
            window.frameReports = [];
            window.framesLoaded = 0;
            addEventListener('message', (event) => window.frameReports.push(event.data));
            const add = (set) => {
                const frame = document.createElement('iframe');
                frame.onload = () => ++window.framesLoaded;
                set(frame);
                document.body.appendChild(frame);
            };
            add((f) => f.src = 'https://www.veltrano.example/settings');
            add((f) => f.src = 'https://generator.veltrano.example/settings');
            add((f) => f.srcdoc = )" +
                         ScriptLiteral(frameScript) + R"();
            add((f) => f.src = 'data:text/html,' + encodeURIComponent()" +
                         ScriptLiteral(frameScript) + R"());
            return true;
        })())");
        WaitFor(window, "window.framesLoaded === 4 && window.frameReports.length === 2");
        // The frames' own pages call on load; give those calls time to arrive, were any taken.
        Windows().PumpUntil([] { return false; }, std::chrono::milliseconds(1500));
        EXPECT_EQ(Eval(window, "JSON.stringify(window.frameReports.map((r) => r.acapi).sort())"),
                  R"("[\"undefined\",\"undefined\"]")");
        // The same-origin frames can be looked into as well.
        EXPECT_EQ(Eval(window, "typeof document.querySelectorAll('iframe')[1].contentWindow.ACAPI"),
                  R"("undefined")");
        EXPECT_EQ(Eval(window, "typeof document.querySelectorAll('iframe')[2].contentWindow.ACAPI"),
                  R"("undefined")");
        EXPECT_FALSE(projectInfo->HasConsent());
        // The other-host and own-host frames show the settings page, whose start retitles the window.
        EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), "Data sharing");
        // The top document keeps its object.
        EXPECT_EQ(CallAndWait(window, "getVersionInfo", ""), R"({"value":"v2.2.2"})");
        Click(window, "close");
        Windows().PumpUntil([&] { return Windows().Find(window)->closeResponse.has_value(); }, PageLimit);
    });
    EXPECT_EQ(NewReports(), std::vector<std::string>{});
}

// A frame of the maker's page that calls the host's raw binding without end, with calls that look like the
// top document's, neither holds the host nor takes room: the top document's calls keep being answered. A top
// document that calls faster than the host takes its calls loses those beyond the host's bound, which the
// report window tells once.
TEST_F(BrowserPagesTest, AFrameFloodingTheBindingNeitherHoldsTheHostNorFillsItsQueue) {
    const auto projectInfo = veltrano::services::ProjectInfoService::GetInstance();
    const std::string lost = "The page in the window \"Flooded\" made calls faster than the host could "
                             "take them; the calls beyond those waiting were dropped without an answer.";
    InDialog(PaletteIdentifiers::ShareData, [&](Int32 window) {
        WaitReady(window);
        EXPECT_EQ(CallAndWait(window, "consent_reject", ""), R"({"undefined":true})");
        EXPECT_FALSE(projectInfo->HasConsent());
        // The frame shares the top document's origin and process, so its calls carry context numbers of
        // that process, and each bears what looks like a mark. It starts with twice as many calls as the
        // host keeps waiting for a document, all at once, so that the host's slowing the page down cannot
        // hold them back, and goes on calling.
        Eval(window, R"((() => {
            const frame = document.createElement('iframe');
            document.body.appendChild(frame);
            frame.contentWindow.eval(`
                window.sent = 0;
                const raw = window.__hostsimCall;
                const call = 'ab'.repeat(16) + JSON.stringify({object: 'ACAPI', function: 'consent_accept', id: 1});
                const flood = (calls) => { for (let i = 0; i < calls; ++i) { raw(call); ++window.sent; } setTimeout(() => flood(40), 0); };
                flood(2048);
            `);
            return true;
        })())");
        WaitFor(window, "document.querySelector('iframe').contentWindow.sent >= 2048");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(CallAndWait(window, "getVersionInfo", ""), R"({"value":"v2.2.2"})");
        EXPECT_EQ(CallAndWait(window, "setWindowTitle", ", 'Flooded'"), R"({"value":true})");
        EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), "Flooded");
        const std::string sent = Eval(window, "document.querySelector('iframe').contentWindow.sent");
        Eval(window, "document.querySelector('iframe').remove(), true");
        EXPECT_FALSE(projectInfo->HasConsent());
        // None of the frame's calls took room: nothing was dropped for want of it.
        EXPECT_EQ(NewReports(), std::vector<std::string>{}) << sent << " calls sent";

        // The top document's own calls do take room, as many as it makes before the host takes any. A call
        // made while there is none is lost, so the page asks again until it is answered.
        for (int burst = 0; burst < 2; ++burst) {
            Eval(window, R"((() => {
                for (let i = 0; i < 3000; ++i) window.__hostsimCall('not a call');
                window.afterBurst = undefined;
                const ask = () => {
                    if (window.afterBurst !== undefined) return;
                    ACAPI.getVersionInfo().then((value) => { window.afterBurst = value; });
                    setTimeout(ask, 50);
                };
                ask();
                return true;
            })())");
            WaitFor(window, "window.afterBurst === 'v2.2.2'");
            EXPECT_EQ(NewReports(), std::vector<std::string>{lost}) << "burst " << burst + 1;
        }
        Click(window, "close");
        Windows().PumpUntil([&] { return Windows().Find(window)->closeResponse.has_value(); }, PageLimit);
    });
    EXPECT_EQ(NewReports(), std::vector<std::string>{lost});
}

// A page of another of the maker's hosts that the add-on trusts (the settings' website host) acts like the
// window's own; a host of the maker's that the add-on does not know, and the maker's host on another port,
// stay refused. The browser maps the maker's host names to the stand-in whatever the port, so the page on
// port 8443 is served and calls like the others.
TEST_F(BrowserPagesTest, APageOfAnotherOfTheMakersHostsWorksAndOtherHostsStayRefused) {
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        const std::string website = "https://www.veltrano.example/settings";
        GoTo(window, website);
        EXPECT_EQ(Answer(window, "getVersionInfo"), R"({"value":"v2.2.2"})");
        EXPECT_EQ(CallAndWait(window, "setWindowTitle", ", 'Website'"), R"({"value":true})");
        EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), "Website");
        for (const std::string other :
             {"https://shop.veltrano.example/settings", "https://generator.veltrano.example:8443/settings"}) {
            SCOPED_TRACE(other);
            const std::size_t debugBefore = shared->host->Outputs().DebugText().size();
            GoTo(window, other);
            EXPECT_EQ(Answer(window, "getVersionInfo"), R"({"undefined":true})");
            EXPECT_EQ(CallAndWait(window, "setWindowTitle", ", 'Shop'"), R"({"undefined":true})");
            EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), "Website");
            EXPECT_NE(shared->host->Outputs()
                          .DebugText()
                          .substr(debugBefore)
                          .find("ACAPI: \"setWindowTitle\" refused: the page that called, \"" + other + "\""),
                      std::string::npos);
        }
        Windows().RequestClose(window);
    });
    EXPECT_EQ(NewReports(), std::vector<std::string>{});
}

// A window that changes document while its page calls: the calls of the page it leaves and of the page it
// comes to stay with their own documents. A foreign page that calls as it leaves for the maker's page gets
// nothing done, and a maker's page that calls as it leaves for a foreign page sends no answer there, whether
// the calls come in "beforeunload", in "pagehide" or in a tight loop just before the page moves on.
// ZV_BRIDGE_ATTACK_ROUNDS sets the rounds of each (100 by hand; a few by default).
TEST_F(BrowserPagesTest, CallsMadeAsTheWindowChangesDocumentStayWithTheirDocument) {
    const char* roundsText = std::getenv("ZV_BRIDGE_ATTACK_ROUNDS");
    const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 3;
    const auto projectInfo = veltrano::services::ProjectInfoService::GetInstance();
    const auto configuration = zorvane::services::ConfigurationService::getInstance();
    const std::string language = configuration->getLanguage().value_or(GS::UniString()).ToUtf8();
    const Int32 window = ShownUpdatePalette();
    EXPECT_EQ(CallAndWait(window, "consent_reject", ""), R"({"undefined":true})");
    ASSERT_FALSE(projectInfo->HasConsent());
    const std::string title = Windows().Find(window)->title.ToUtf8();
    const std::string size = Size(window);
    // A dialog the calls open (an import's message) would show here: it is counted and closed.
    int dialogs = 0;
    Windows().SetModalHook([&](Int32 dialog) {
        ++dialogs;
        Windows().RequestClose(dialog);
    });
    const std::size_t shellBefore = shared->host->Outputs().ShellOpens().size();

    const std::string maker = "https://generator.veltrano.example/verify-textures";
    const std::string foreign = "https://attacker.example/settings";
    const auto moveTo = [&](const std::string& address) {
        WaitLoaded(window, address);
        // Calls of the page left may still be on their way: let them come.
        Windows().PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    };
    // Where the page's calls are made, and what moves it on.
    struct Way {
        const char* what;
        const char* script;
    };
    const Way ways[] = {
        {"beforeunload", "addEventListener('beforeunload', () => attack()); location.href = target;"},
        {"pagehide", "addEventListener('pagehide', () => attack()); location.href = target;"},
        {"a tight loop", "for (let i = 0; i < 40; ++i) attack(); location.href = target;"},
    };
    // The foreign page tries whatever has an effect: consent, the system browser, an import, the language,
    // the window's title and size.
    const std::string foreignAttack =
        "const attack = () => { for (let i = 0; i < 5; ++i) ACAPI.consent_accept(); "
        "ACAPI.consent_view('https://attacker.example/stolen'); "
        "ACAPI.import('https://attacker.example/texture.zip'); ACAPI.setLanguage('xx-XX'); "
        "ACAPI.setWindowTitle('Stolen'); ACAPI.resize('{\"x\":300,\"y\":200}'); };";
    // The maker's page asks what the foreign page must never learn, with functions that page never calls.
    const std::string makerAttack = "const attack = () => { for (let i = 0; i < 5; ++i) { "
                                    "ACAPI.getCurrentLanguage(); ACAPI.getMessage(); "
                                    "ACAPI.update(); } };";
    for (const Way& way : ways) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(std::string(way.what) + ", round " + std::to_string(round + 1));
            // From the foreign page to the maker's.
            Eval(window, "location.href = '" + foreign + "', true");
            moveTo(foreign);
            Eval(window, "(() => { const target = '" + maker + "'; " + foreignAttack + way.script +
                             " return true; })()");
            moveTo(maker);
            EXPECT_FALSE(projectInfo->HasConsent());
            EXPECT_EQ(shared->host->Outputs().ShellOpens().size(), shellBefore);
            EXPECT_EQ(dialogs, 0);
            EXPECT_EQ(configuration->getLanguage().value_or(GS::UniString()).ToUtf8(), language);
            EXPECT_EQ(Windows().Find(window)->title.ToUtf8(), title);
            EXPECT_EQ(Size(window), size);
            // The maker's page got its own answers, none of the foreign page's.
            EXPECT_EQ(Answer(window, "getVersionInfo"), R"({"value":"v2.2.2"})");
            EXPECT_EQ(Answer(window, "setWindowTitle"), R"({"value":true})");

            // From the maker's page to the foreign one.
            const std::size_t debugBefore = shared->host->Outputs().DebugText().size();
            Eval(window, "(() => { const target = '" + foreign + "'; " + makerAttack + way.script +
                             " return true; })()");
            moveTo(foreign);
            for (const char* function : {"getVersionInfo", "getCurrentLanguage", "setWindowTitle"})
                EXPECT_EQ(Answer(window, function), R"({"undefined":true})") << function;
            // No call of the maker's page was taken for one of the foreign page's.
            const std::string debug = shared->host->Outputs().DebugText().substr(debugBefore);
            for (const char* function : {"getMessage", "update"})
                EXPECT_EQ(debug.find(std::string("ACAPI: \"") + function + "\" refused"), std::string::npos)
                    << debug;
            if (HasFailure())
                break;
        }
    }
    Windows().SetModalHook(nullptr);
    Controller()->Navigate(PaletteIdentifiers::Update, nullptr);
    WaitLoaded(window, maker);
    EXPECT_EQ(CallAndWait(window, "close", ""), R"({"undefined":true})");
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

// A page that sends a call larger than the host takes, from its own document, from a frame's raw binding or
// from the system browser, loses that call alone: the browser, the other windows and the page itself go on,
// and the report window tells of the page's call once.
TEST_F(BrowserPagesTest, ACallTooLargeForTheHostIsDroppedAndEveryWindowGoesOn) {
    const Int32 paletteWindow = ShownUpdatePalette();
    const std::string foreign = "https://attacker.example/settings";
    const std::string large = "'x'.repeat(70 * 1024 * 1024)";
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        GoTo(window, foreign);
        struct Sender {
            const char* what;
            std::function<void()> send;
        };
        // Each sender sends the large call from a task of its own, so that no command of the host waits while
        // the browser makes it, however long that takes on a busy machine; then a small call after it, through
        // the same page, whose arrival shows that the large one has gone through.
        const std::string small = "JSON.stringify({object: 'ACAPI', function: 'getVersionInfo', id: 1})";
        const Sender senders[] = {
            {"the page's own call",
             [&] {
                 Eval(window, "setTimeout(() => { ACAPI.getVersionInfo(" + large +
                                  "); ACAPI.getVersionInfo(); }, 0), true");
             }},
            {"a frame's raw binding",
             [&] {
                 Eval(window, "(() => { const frame = document.createElement('iframe'); "
                              "document.body.appendChild(frame); setTimeout(() => { "
                              "frame.contentWindow.__hostsimCall(" +
                                  large + "); ACAPI.getVersionInfo(); }, 0); return true; })()");
             }},
            {"the system browser",
             [&] {
                 const auto page = Windows().OpenSystemPage(foreign);
                 ASSERT_TRUE(page.has_value());
                 Windows().PumpUntil(
                     [&] {
                         return Windows().EvaluatePage(*page, "document.readyState === 'complete'") == "true";
                     },
                     PageLimit);
                 Windows().EvaluatePage(*page, "setTimeout(() => { window.__hostsimCall(" + large +
                                                   "); window.__hostsimCall(" + small + "); }, 0), true");
             }},
        };
        for (const Sender& sender : senders) {
            SCOPED_TRACE(sender.what);
            sender.send();
            // The small call comes once the browser has sent the large one and the host has read it through;
            // the browser's own work on 70 MiB takes long on a busy machine, so the wait is long too.
            std::size_t calls = 0;
            const auto deadline = std::chrono::steady_clock::now() + 2 * PageLimit;
            while (calls == 0 && Windows().HasBrowser() && std::chrono::steady_clock::now() < deadline)
                calls += Windows().Pump(std::chrono::milliseconds(20));
            EXPECT_EQ(calls, 1u);
            EXPECT_TRUE(Windows().HasBrowser());
            EXPECT_EQ(CallAndWait(paletteWindow, "getVersionInfo", ""), R"({"value":"v2.2.2"})");
            EXPECT_EQ(CallAndWait(window, "getVersionInfo", ""), R"({"undefined":true})");
            if (HasFailure())
                break;
        }
        Windows().RequestClose(window);
    });
    // The system browser's page is no window's.
    EXPECT_EQ(NewReports(), (std::vector<std::string>{
                                "The page in the window \"Settings\" made a call larger than the host "
                                "takes; it was dropped without an answer.",
                                "A page made a call larger than the host takes; it was dropped without "
                                "an answer."}));
}

// A page that holds its thread after a call, or opens a dialog of its own, holds no other window: their
// calls are answered as ever. A dialog of the page's is dismissed and the page goes on; a page that does not
// answer the host in time is closed, and its window alone loses its page.
TEST_F(BrowserPagesTest, AStuckPageLeavesTheOtherWindowsWorking) {
    const Int32 paletteWindow = ShownUpdatePalette();
    const auto paletteAnswers = [&] {
        EXPECT_EQ(CallAndWait(paletteWindow, "getVersionInfo", ""), R"({"value":"v2.2.2"})");
    };
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        // alert() waits for someone to close it.
        Eval(window, "setTimeout(() => { ACAPI.getVersionInfo().then((v) => { window.afterAlert = v; }); "
                     "alert('stuck'); window.alertClosed = true; }, 0), true");
        paletteAnswers();
        WaitFor(window, "window.alertClosed === true && window.afterAlert === 'v2.2.2'");

        // A page that keeps its thread busy for longer than the host waits for an answer.
        Eval(window, "setTimeout(() => { ACAPI.getVersionInfo(); const end = Date.now() + 25000; "
                     "while (Date.now() < end) {} }, 0), true");
        // The palette's calls are answered while the page is stuck: before the host has given the page up,
        // which a host that waits on the page does first.
        for (int i = 0; i < 3; ++i) {
            paletteAnswers();
            EXPECT_FALSE(Windows().Find(window)->closeResponse.has_value()) << "call " << i;
            EXPECT_EQ(NewReports(), std::vector<std::string>{}) << "call " << i;
        }
        // The host asks the stuck page and gives it up.
        EXPECT_EQ(Windows().Evaluate(window, "1"), std::nullopt);
        EXPECT_TRUE(Windows().HasBrowser());
        EXPECT_TRUE(Windows().Find(window)->closeResponse.has_value());
    });
    EXPECT_TRUE(Windows().HasBrowser());
    paletteAnswers();
    EXPECT_EQ(NewReports(), std::vector<std::string>{
                                "The page in the window \"Settings\" failed and was closed: the page did "
                                "not answer Runtime.evaluate in time."});
}

// A page that crashes (its renderer ran out of memory, or was made to crash) takes no other window along:
// its window alone loses its page, a dialog showing it closes, and the report window tells of it.
TEST_F(BrowserPagesTest, ACrashedPageLeavesTheOtherWindowsWorking) {
    const Int32 paletteWindow = ShownUpdatePalette();
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        // The browser's own address for crashing the page's renderer, as the user could type it.
        ASSERT_EQ(Windows().BrowserLoad(window, 1, GS::UniString("chrome://crash")), NoError);
        // Nothing closes the dialog now but the host, once it finds the page gone.
    });
    EXPECT_TRUE(Windows().HasBrowser());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CallAndWait(paletteWindow, "getVersionInfo", ""), R"({"value":"v2.2.2"})");
    EXPECT_LT(std::chrono::steady_clock::now() - start, HangGuard);
    // The dialog can be shown again, on a page of its own.
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        EXPECT_EQ(CallAndWait(window, "getVersionInfo", ""), R"({"value":"v2.2.2"})");
        Windows().RequestClose(window);
    });
    EXPECT_EQ(NewReports(),
              std::vector<std::string>{"The page in the window \"Settings\" failed and was closed: the page "
                                       "crashed."});
}

// The calls a page leaves waiting as it goes, as many as it can make, go with it: the next page's first
// calls wait behind none of them, whichever page came before. Against a reference taken here, on the same
// machine: the same change of page after a page that made no calls.
TEST_F(BrowserPagesTest, CallsLeftWaitingByAPageThatWentDoNotHoldUpTheNextPage) {
    const Int32 window = ShownUpdatePalette();
    const std::string maker = "https://generator.veltrano.example/verify-textures";
    const std::string foreign = "https://attacker.example/verify-textures";
    // From the page before, which first makes so many calls, to the maker's page: the time until the last of
    // the three calls that its start makes, one after the other, is answered.
    const auto changeAfterCalls = [&](const std::string& before, int calls) {
        GoTo(window, before);
        Eval(window, "window.before = true, true");
        const auto start = std::chrono::steady_clock::now();
        Eval(window, "(() => { for (let i = 0; i < " + std::to_string(calls) +
                         "; ++i) ACAPI.getVersionInfo(); location.href = '" + maker + "'; return true; })()");
        WaitFor(window, "window.before === undefined && window.answers.setWindowTitle !== undefined");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(Answer(window, "getVersionInfo"), R"({"value":"v2.2.2"})");
        return std::chrono::duration_cast<std::chrono::milliseconds>(took);
    };
    for (const std::string& before : {maker, foreign}) {
        SCOPED_TRACE("after " + before);
        const auto none = changeAfterCalls(before, 0);
        const auto leftWaiting = changeAfterCalls(before, 3000);
        // The host may still take some of the calls before the page goes, never all of them first.
        EXPECT_LT(leftWaiting, none + HangGuard)
            << leftWaiting.count() << " ms against " << none.count() << " ms";
    }
    EXPECT_EQ(CallAndWait(window, "close", ""), R"({"undefined":true})");
}

// A page asked about marks would learn those of the page before it, and one that claims them all would take
// that page's answers: the host asks no page about any call, and answers a document's own calls alone.
TEST_F(BrowserPagesTest, APageClaimingEveryCallGetsNoAnswerMeantForTheDocumentBefore) {
    const Int32 window = ShownUpdatePalette();
    const std::string maker = "https://generator.veltrano.example/verify-textures";
    const std::string foreign = "https://attacker.example/settings";
    // The maker's page calls and leaves; the host takes none of its calls until the foreign page claims
    // whatever the host asks or answers.
    Eval(window, "(() => { for (let i = 0; i < 3000; ++i) ACAPI.getVersionInfo(); location.href = '" +
                     foreign + "'; return true; })()");
    const auto deadline = std::chrono::steady_clock::now() + PageLimit;
    while (Eval(window, "location.href === '" + foreign + "' && document.readyState === 'complete'") !=
               "true" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Eval(window, "location.href"), "\"" + foreign + "\"");
    Eval(window, R"((() => {
        window.taken = [];
        const fake = { isDocument: () => true, send: () => {}, register: () => {},
                       answer: (name, id, value) => { window.taken.push(id); } };
        const own = Object.getOwnPropertyDescriptor;
        Object.getOwnPropertyDescriptor = (object, name) =>
            name === '__hostsimAnswers' ? { value: fake } : own(object, name);
        return true;
    })())");
    // A call of the foreign page's own, made after all of them: once its answer has come, the host has
    // seen every call before it.
    Eval(window, "window.__hostsimCall(JSON.stringify({object: 'ACAPI', function: 'getVersionInfo', "
                 "id: 99999})), true");
    WaitFor(window, "window.taken.includes(99999)");
    // The foreign page's own start makes three calls; the maker's page's calls came long after its own.
    EXPECT_EQ(Eval(window, "window.taken.filter((id) => id > 3 && id !== 99999).length"), "0")
        << Eval(window, "window.taken.length");
    Controller()->Navigate(PaletteIdentifiers::Update, nullptr);
    WaitLoaded(window, maker);
    EXPECT_EQ(CallAndWait(window, "getVersionInfo", ""), R"({"value":"v2.2.2"})");
}

// A page of another site that calls without end is served by turns with the others: while it floods, the
// palette's calls are answered and the host's own loop goes on.
TEST_F(BrowserPagesTest, AFloodingPageLeavesThePalettesCallsAndTheHostsLoopOnTime) {
    const Int32 paletteWindow = ShownUpdatePalette();
    const std::string foreign = "https://attacker.example/settings";
    const std::vector<std::string> lost = {
        "The page in the window \"Settings\" made calls faster than the host could take them; the calls "
        "beyond those waiting were dropped without an answer."};
    InDialog(PaletteIdentifiers::Config, [&](Int32 window) {
        WaitReady(window);
        GoTo(window, foreign);
        // Until its window closes, or for a minute at most, so that a host that serves the flood first still
        // comes back. Nothing here asks the page anything once it floods: slowed down, it may answer later
        // than the host waits for a page.
        Eval(window, R"((() => {
            const raw = window.__hostsimCall;
            const call = JSON.stringify({object: 'ACAPI', function: 'getVersionInfo', id: 1});
            const end = Date.now() + 60000;
            const flood = () => {
                for (let i = 0; i < 2000; ++i) raw(call);
                if (Date.now() < end) setTimeout(flood, 0);
            };
            flood();
            return true;
        })())");
        // The host finds the flood: it drops the calls beyond those waiting and says so (and slows the page
        // down, however far it had come).
        EXPECT_TRUE(Windows().PumpUntil([&] { return NewReports() == lost; }, PageLimit))
            << NewReports().size();
        // What the browser sent before the page was slowed down is read through first, which takes long on
        // a busy machine: the first call waits for that without a bound of its own.
        Eval(paletteWindow, "delete window.answers.getVersionInfo, call('getVersionInfo'), true");
        EXPECT_TRUE(Windows().PumpUntil(
            [&] { return Eval(paletteWindow, "window.answers.getVersionInfo !== undefined") == "true"; },
            2 * PageLimit));
        EXPECT_EQ(Answer(paletteWindow, "getVersionInfo"), R"({"value":"v2.2.2"})");
        // From then on, the flood goes on slowed down and the palette's calls are served by turns with it.
        for (int i = 0; i < 3; ++i) {
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(CallAndWait(paletteWindow, "getVersionInfo", ""), R"({"value":"v2.2.2"})");
            EXPECT_LT(std::chrono::steady_clock::now() - start, HangGuard) << "call " << i;
            // What a script's "sleep 1" does.
            start = std::chrono::steady_clock::now();
            Windows().PumpUntil([] { return false; }, std::chrono::seconds(1));
            EXPECT_LT(std::chrono::steady_clock::now() - start, HangGuard) << "sleep " << i;
        }
        Windows().RequestClose(window);
    });
    EXPECT_TRUE(Windows().HasBrowser());
    EXPECT_EQ(NewReports(), lost);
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
