#include "controllers/AcapiJsObject.hpp"

#include "TestWindows.hpp"

#include "hostsim/ScratchFolder.hpp"
#include "hostsim/SimulatedHost.hpp"

#include "Srv_ConfigurationService.hpp"
#include "models/BrowserModels.hpp"
#include "services/MessageStore.hpp"
#include "upkeep/ProjectInfoService.hpp"

#include "GSRoot/Exceptions.hpp"
#include "HostInterface/AttributeRecords.hpp"
#include "HostInterface/FourCharCode.hpp"
#include "HostInterface/HostErrors.hpp"
#include "HostInterface/LibraryRecords.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zorvane::testing::CallLog;
using zorvane::testing::TestWindow;
using zorvane::xdWebEngine::CreateAcapiJsObject;
using zorvane::xdWebEngine::GetJsStringArgument;

// What a page sees of an answer: "undefined", "true"/"false", or the string in quotes.
std::string Seen(const GS::Ref<JS::Base>& answer) {
    const auto value = answer.DynamicCast<JS::Value>();
    if (!value)
        return "<no value object>";
    switch (value->GetType()) {
    case JS::Value::STRING:
        return "\"" + value->GetString().ToUtf8() + "\"";
    case JS::Value::BOOL:
        return value->GetBool() ? "true" : "false";
    case JS::Value::DOUBLE:
        return std::to_string(value->GetDouble());
    case JS::Value::UNDEFINED:
        break;
    }
    return "undefined";
}

GS::Ref<JS::Base> Text(const std::string& text) {
    return GS::Ref<JS::Base>(new JS::Value(GS::UniString(text, GS::CC_UTF8)));
}

constexpr const char* OwnAddress = "https://generator.veltrano.example/settings";

class AcapiTest : public ::testing::Test {
protected:
    // The window's page as the object sees it: the address the window loaded.
    static zorvane::xdWebEngine::WindowPage Page() { return {{GS::UniString(OwnAddress)}}; }
    // A call made by the document at `callerAddress`.
    GS::Ref<JS::Base> Call(const std::string& name, GS::Ref<JS::Base> argument = {}) {
        const auto function = object->FindFunction(GS::UniString(name, GS::CC_UTF8));
        if (!function)
            throw std::logic_error("no function " + name);
        return function->Call(argument, JS::CallOrigin{GS::UniString(callerAddress, GS::CC_UTF8)});
    }
    std::vector<std::string> Reports() const {
        std::vector<std::string> texts;
        for (const auto& report : host.Outputs().Reports())
            texts.push_back((report.alert ? "alert: " : "") + report.text);
        return texts;
    }

    hostsim::ScratchFolder scratch;
    hostsim::SimulatedHost host{scratch.Path()};
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    TestWindow window{"page", true, log};
    std::string callerAddress = OwnAddress;
    std::unique_ptr<JS::Object> object{CreateAcapiJsObject(GS::UniString("v2.2.2"), &window, Page())};
};

TEST_F(AcapiTest, TheObjectIsNamedAcapiAndHoldsTheTwelveFunctionsInOrder) {
    EXPECT_EQ(object->GetName().ToUtf8(), "ACAPI");
    std::vector<std::string> names;
    for (const auto& function : object->GetFunctions())
        names.push_back(function->GetName().ToUtf8());
    EXPECT_EQ(names,
              (std::vector<std::string>{"getVersionInfo", "setWindowTitle", "resize", "close",
                                        "getCurrentLanguage", "setLanguage", "consent_accept",
                                        "consent_reject", "consent_view", "import", "update", "getMessage"}));
}

TEST(GetJsStringArgument, OnlyAStringValueGivesText) {
    struct Case {
        const char* what;
        GS::Ref<JS::Base> argument;
        std::string expected;
    };
    const Case cases[] = {
        {"missing", GS::Ref<JS::Base>(), ""},
        {"string", GS::Ref<JS::Base>(new JS::Value(GS::UniString("nl-BE"))), "nl-BE"},
        {"empty string", GS::Ref<JS::Base>(new JS::Value(GS::UniString())), ""},
        {"bool", GS::Ref<JS::Base>(new JS::Value(true)), ""},
        {"number", GS::Ref<JS::Base>(new JS::Value(5.0)), ""},
        {"undefined", GS::Ref<JS::Base>(new JS::Value()), ""},
        {"object", GS::Ref<JS::Base>(new JS::Object(GS::UniString("o"))), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetJsStringArgument(c.argument).ToUtf8(), c.expected) << c.what;
}

TEST_F(AcapiTest, VersionInfoAnswersTheTextGivenAtCreation) {
    EXPECT_EQ(Seen(Call("getVersionInfo", Text("ignored"))), "\"v2.2.2\"");
    std::unique_ptr<JS::Object> empty(CreateAcapiJsObject(GS::UniString(), &window, Page()));
    EXPECT_EQ(Seen(empty->FindFunction(GS::UniString("getVersionInfo"))
                       ->Call({}, JS::CallOrigin{GS::UniString(OwnAddress)})),
              "\"\"");
}

TEST_F(AcapiTest, SetWindowTitleRetitlesTheWindowAndAMissingTitleClearsIt) {
    EXPECT_EQ(Seen(Call("setWindowTitle", Text("Instellingen"))), "true");
    EXPECT_EQ(Seen(Call("setWindowTitle")), "true");
    EXPECT_EQ(*log, (CallLog{"page made", "page title Instellingen", "page title "}));
}

TEST_F(AcapiTest, ResizeReadsItsJsonTextWithZeroForWhatIsMissing) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"x":800,"y":600})", "page resize 800x600"},
        {R"({})", "page resize 0x0"},
        {R"({"x":640})", "page resize 640x0"},
        {"not json", "page resize 0x0"},
        {R"([800,600])", "page resize 0x0"},
    };
    for (const auto& c : cases) {
        log->clear();
        EXPECT_EQ(Seen(Call("resize", Text(c.text))), "true") << c.text;
        EXPECT_EQ(*log, (CallLog{c.expected})) << c.text;
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(AcapiTest, CloseClosesTheWindowAndAnswersNoValueEvenWhenItWasClosed) {
    ASSERT_TRUE(window.Show());
    EXPECT_EQ(Seen(Call("close")), "undefined");
    EXPECT_FALSE(window.IsVisible());
    // A second "close" from the same page changes nothing.
    EXPECT_EQ(Seen(Call("close")), "undefined");
    EXPECT_EQ(*log, (CallLog{"page made", "page show", "page close"}));
    EXPECT_TRUE(Reports().empty());
}

// Whatever code the page stored, an empty one included, is the code it reads back, without a report.
TEST_F(AcapiTest, LanguageIsSetAndReadBackThroughTheConfigurationService) {
    const struct {
        const char* what;
        GS::Ref<JS::Base> argument;
        const char* code;
    } cases[] = {
        {"a code", Text("fr-BE"), "fr-BE"},
        {"an empty code", Text(""), ""},
        {"no argument", {}, ""},
        {"another code again", Text("nl-BE"), "nl-BE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Seen(Call("setLanguage", c.argument)), "true");
        EXPECT_EQ(Seen(Call("getCurrentLanguage")), "\"" + std::string(c.code) + "\"");
        EXPECT_EQ(zorvane::services::ConfigurationService::getInstance()
                      ->getLanguage()
                      .value_or(GS::UniString("?"))
                      .ToUtf8(),
                  c.code);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AcapiTest, ConsentIsStoredInTheOpenProject) {
    const auto projectInfo = veltrano::services::ProjectInfoService::GetInstance();
    EXPECT_FALSE(projectInfo->HasConsent());
    EXPECT_EQ(Seen(Call("consent_accept")), "undefined");
    EXPECT_TRUE(projectInfo->HasConsent());
    EXPECT_EQ(Seen(Call("consent_reject")), "undefined");
    EXPECT_FALSE(projectInfo->HasConsent());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(AcapiTest, ConsentViewOpensTheAddressWithTheShell) {
    EXPECT_EQ(Seen(Call("consent_view", Text("https://www.veltrano.example/privacy"))), "undefined");
    ASSERT_EQ(host.Outputs().ShellOpens().size(), 1u);
    EXPECT_EQ(host.Outputs().ShellOpens()[0].verb, "Open");
    EXPECT_EQ(host.Outputs().ShellOpens()[0].target, "https://www.veltrano.example/privacy");
}

TEST(UpdateResultText, SaysWhetherAListCameBackAndNamesItsBuildingMaterialsInOrder) {
    using veltrano::services::RemovedTexture;
    struct Case {
        const char* what;
        std::optional<GS::Array<RemovedTexture>> removed;
        const char* expected;
    };
    GS::Array<RemovedTexture> two;
    two.Push(RemovedTexture(GS::UniString("Rood genuanceerd"), APINULLGuid));
    two.Push(RemovedTexture(GS::UniString("Antraciet"), APINULLGuid));
    const Case cases[] = {
        {"no brand textures", std::nullopt, R"({"hasProducts":false})"},
        {"none withdrawn", GS::Array<RemovedTexture>(), R"({"hasProducts":true})"},
        {"two withdrawn", two, R"({"hasProducts":true,"productsToReport":["Rood genuanceerd","Antraciet"]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zorvane::xdWebEngine::UpdateResultText(c.removed).ToUtf8(), c.expected) << c.what;
}

TEST_F(AcapiTest, UpdateOfAProjectWithoutBrandTexturesAnswersNoProducts) {
    EXPECT_EQ(Seen(Call("update")), R"("{"hasProducts":false}")");
    EXPECT_TRUE(Reports().empty());
}

// A check that could not be made reaches the page as a failure, never as "all textures still available":
// the host alerts the reason and the page gets no value.
TEST_F(AcapiTest, UpdateThatCouldNotCheckIsReportedAndAnswersNoValue) {
    const std::string id = "6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7";
    hostsim::StoredPart part;
    part.typeId = HostLibraryPartType_Object;
    part.documentName = GS::UniString("Texture");
    part.folder = host.Project().Library().Root();
    part.ownUnId = "{" + id + "}-{" + id + "}";
    part.parentUnId = "{F7CE8703-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}";
    part.sections.push_back({FourCharCode("CTXT"), "Library Part written by veltrano texture generator"});
    part.sections.push_back({FourCharCode("VLT1"), R"({"TextureId":")" + id + R"("})"});
    host.Project().Parts().Seed(part);
    hostsim::StoredAttribute material;
    material.typeId = HostAttributeType_BuildingMaterial;
    material.name = "Brick";
    material.addOnData = hostsim::StoredAddOnData{1, 0x5757, id};
    ASSERT_EQ(NoError, host.Project().Attributes().Seed(material));
    // A language the settings do not know names no address to check with; nothing is sent.
    const auto configuration = zorvane::services::ConfigurationService::getInstance();
    const auto language = configuration->getLanguage();
    configuration->SetLanguage("xx-XX");

    const std::string seen = Seen(Call("update"));
    configuration->SetLanguage(language.value_or(GS::UniString("nl-BE")));
    EXPECT_EQ(seen, "undefined");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"alert: failed\n The textures could not be checked: no address "
                                        "of the texture service is set for the current language."}));
}

TEST_F(AcapiTest, GetMessageAnswersTheStoredMessageOnEveryCall) {
    EXPECT_EQ(Seen(Call("getMessage")), "undefined");
    zorvane::models::Message message;
    message.message.Set(GS::UniString("Textuur geïmporteerd", GS::CC_UTF8));
    message.isError.Set(false);
    zorvane::services::MessageStore::getInstance()->post(message);
    const char* expected = R"("{"message":"Textuur geïmporteerd","isError":false}")";
    EXPECT_EQ(Seen(Call("getMessage")), expected);
    EXPECT_EQ(Seen(Call("getMessage")), expected);
}

TEST_F(AcapiTest, AnImportThatCannotDownloadAnswersFalse) {
    EXPECT_EQ(Seen(Call("import", Text(""))), "false");
}

// A window whose operations fail: nothing may leave the functions, whether they report or not.
class ThrowingWindow : public zorvane::xdWebEngine::IBrowserWindow {
public:
    explicit ThrowingWindow(std::function<void()> fail) : IBrowserWindow(false), fail(std::move(fail)) {}
    void Prepare() override {}
    void Open(const GS::UniString&, short, short, const GS::UniString&) override {}
    void Resize(short, short) override { fail(); }
    void Navigate(const GS::UniString&, const GS::UniString*) override {}
    void SetTitle(const GS::UniString&) override { fail(); }
    void DeleteAllCookies() override {}
    bool ForwardToBrowser(const GS::UniString&) override { return false; }
    bool IsVisible() override { return false; }
    bool Show() override { return false; }
    bool Close() override {
        fail();
        return true;
    }

private:
    std::function<void()> fail;
};

TEST_F(AcapiTest, AnyFailureIsReportedAndAnswersNoValueAndNothingLeavesAFunction) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        const char* report;
    };
    const Case cases[] = {
        {"general exception", [] { throw GS::GeneralException(GS::UniString("Service unavailable")); },
         "alert: failed\n Service unavailable"},
        {"other exception", [] { throw std::runtime_error("out of range"); }, "alert: failed\n out of range"},
        {"anything else", [] { throw 42; }, "alert: failed\n unknown error"},
    };
    for (const auto& c : cases) {
        ThrowingWindow throwing(c.fail);
        std::unique_ptr<JS::Object> bound(CreateAcapiJsObject(GS::UniString("v2.2.2"), &throwing, Page()));
        const auto call = [&bound](const char* name, GS::Ref<JS::Base> argument) {
            return bound->FindFunction(GS::UniString(name))
                ->Call(argument, JS::CallOrigin{GS::UniString(OwnAddress)});
        };
        const auto before = Reports().size();
        GS::Ref<JS::Base> answer;
        EXPECT_NO_THROW(answer = call("resize", Text("{}"))) << c.what;
        EXPECT_EQ(Seen(answer), "undefined") << c.what;
        EXPECT_NO_THROW(answer = call("close", {})) << c.what;
        EXPECT_EQ(Seen(answer), "undefined") << c.what;
        // "setWindowTitle" reports nothing, but lets nothing out either.
        EXPECT_NO_THROW(answer = call("setWindowTitle", Text("t"))) << c.what;
        EXPECT_EQ(Seen(answer), "undefined") << c.what;
        const auto reports = Reports();
        ASSERT_EQ(reports.size(), before + 2) << c.what;
        EXPECT_EQ(reports[before], c.report);
        EXPECT_EQ(reports[before + 1], c.report);
    }
}

// The maker's hosts are those the add-on already talks to: its windows' and its settings' https addresses.
TEST(MakersHosts, AreTheHostsOfTheWindowsAndTheSettingsHttpsAddresses) {
    zorvane::pluginConfig::StoredConfiguration settings;
    settings.relayUrl.Set(GS::UniString("https://Relay.veltrano.example/VLTRelay/"));
    settings.websocketUrl.Set(GS::UniString("socket.veltrano.example"));
    zorvane::pluginConfig::LanguageConfiguration language;
    language.textureUrl.Set(GS::UniString("https://www.veltrano.example/nl-be/textuurgenerator"));
    language.downloadUrl.Set(GS::UniString("https://textures.veltrano.example:8443/api/"));
    language.updatesUrl.Set(GS::UniString("http://plain.veltrano.example/api/"));
    language.DLG_CONSENT_gdprUrl.Set(GS::UniString("https://legal.veltrano.example/privacy"));
    settings.languages.items.Push(language);
    const auto hosts = zorvane::xdWebEngine::MakersHosts(
        settings, {GS::UniString(OwnAddress), GS::UniString("about:blank")});
    EXPECT_EQ(hosts, (std::set<std::string>{"generator.veltrano.example", "legal.veltrano.example",
                                            "relay.veltrano.example", "textures.veltrano.example",
                                            "www.veltrano.example"}));
}

TEST(IsMakersPage, OnlyHttpsPagesOnTheDefaultPortOfTheMakersHosts) {
    struct Case {
        const char* address;
        bool makers;
    };
    const Case cases[] = {
        {"https://generator.veltrano.example/settings", true},
        {"https://generator.veltrano.example/import-texture?lang=nl#top", true},
        {"https://GENERATOR.Veltrano.example/", true},
        {"https://generator.veltrano.example:443/settings", true},
        {"https://generator.veltrano.example", true},
        {"https://www.veltrano.example/nl-be/textuurgenerator", true},
        {"https://veltrano.example/settings", false},
        {"https://shop.veltrano.example/settings", false},
        {"http://generator.veltrano.example/settings", false},
        {"http://www.veltrano.example/", false},
        {"wss://generator.veltrano.example/", false},
        {"https://generator.veltrano.example:8443/settings", false},
        {"https://www.veltrano.example:444/", false},
        {"https://generator.veltrano.example.attacker.example/settings", false},
        {"https://generator.veltrano.example@attacker.example/settings", false},
        {"https://user:secret@www.veltrano.example/", true},
        {"https://attacker.example/?https://generator.veltrano.example/", false},
        {"data:text/html,<p>https://generator.veltrano.example/</p>", false},
        {"about:blank", false},
        {"about:srcdoc", false},
        {"", false},
    };
    const std::set<std::string> hosts = {"generator.veltrano.example", "www.veltrano.example"};
    for (const auto& c : cases)
        EXPECT_EQ(zorvane::xdWebEngine::IsMakersPage(GS::UniString(c.address, GS::CC_UTF8), hosts), c.makers)
            << c.address;
    // Without hosts no page is the maker's.
    EXPECT_FALSE(zorvane::xdWebEngine::IsMakersPage(GS::UniString(OwnAddress), {}));
}

TEST(AddressWithoutUserInfo, LeavesOutUserNameAndPasswordOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:secret@attacker.example/x?y=a@b", "https://attacker.example/x?y=a@b"},
        {"https://a:b@c@attacker.example:8443/", "https://attacker.example:8443/"},
        {"https://attacker.example/path@here", "https://attacker.example/path@here"},
        {"https://attacker.example?q=u:p@h", "https://attacker.example?q=u:p@h"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"", ""},
    };
    for (const auto& [address, shown] : cases)
        EXPECT_EQ(zorvane::xdWebEngine::AddressWithoutUserInfo(GS::UniString(address)).ToUtf8(), shown)
            << address;
}

// A call from a page that is not the maker's (the window's page went elsewhere, a link, a script) finds the
// object, but no function acts for it: no effect, no answer, no report, and the debug output says why,
// naming the address without its user information.
TEST_F(AcapiTest, NoFunctionActsForAPageOfAnotherSite) {
    struct Case {
        const char* function;
        const char* argument;
    };
    const Case cases[] = {
        {"getVersionInfo", nullptr},
        {"setWindowTitle", "Stolen"},
        {"resize", R"({"x":10,"y":10})"},
        {"close", nullptr},
        {"getCurrentLanguage", nullptr},
        {"setLanguage", "fr-BE"},
        {"consent_accept", nullptr},
        {"consent_reject", nullptr},
        {"consent_view", "https://attacker.example/"},
        {"import", "https://attacker.example/texture.zip"},
        {"update", nullptr},
        {"getMessage", nullptr},
    };
    zorvane::services::ConfigurationService::getInstance()->SetLanguage(GS::UniString("nl-BE"));
    zorvane::services::MessageStore::getInstance()->post(zorvane::models::Message{});
    const auto projectInfo = veltrano::services::ProjectInfoService::GetInstance();
    const bool consentBefore = projectInfo->HasConsent();
    const std::size_t logBefore = log->size();
    const std::size_t reportsBefore = Reports().size();
    const std::size_t shellBefore = host.Outputs().ShellOpens().size();
    const std::pair<const char*, const char*> callers[] = {
        {"https://attacker.example/settings", "https://attacker.example/settings"},
        {"https://user:secret@generator.veltrano.example:8443/", "https://generator.veltrano.example:8443/"},
        {"http://generator.veltrano.example/settings", "http://generator.veltrano.example/settings"},
        {"about:srcdoc", "about:srcdoc"},
        {"", ""},
    };
    for (const auto& [address, shown] : callers) {
        callerAddress = address;
        for (const auto& c : cases) {
            const std::string debugBefore = host.Outputs().DebugText();
            EXPECT_EQ(Seen(Call(c.function, c.argument != nullptr ? Text(c.argument) : GS::Ref<JS::Base>())),
                      "undefined")
                << c.function << " on " << address;
            const std::string debug = host.Outputs().DebugText().substr(debugBefore.size());
            EXPECT_EQ(debug, std::string("ACAPI: \"") + c.function + "\" refused: the page that called, \"" +
                                 shown + "\", is no https page of the maker's hosts\n")
                << c.function << " on " << address;
        }
    }
    EXPECT_EQ(log->size(), logBefore);
    EXPECT_EQ(Reports().size(), reportsBefore);
    EXPECT_EQ(host.Outputs().ShellOpens().size(), shellBefore);
    EXPECT_EQ(projectInfo->HasConsent(), consentBefore);
    EXPECT_EQ(zorvane::services::ConfigurationService::getInstance()
                  ->getLanguage()
                  .value_or(GS::UniString())
                  .ToUtf8(),
              "nl-BE");
    // A call of a page of the maker's, on another of the maker's hosts too, acts.
    callerAddress = "https://www.veltrano.example/data-consent";
    EXPECT_EQ(Seen(Call("getVersionInfo")), "\"v2.2.2\"");
    EXPECT_EQ(Seen(Call("setWindowTitle", Text("Back"))), "true");
    EXPECT_EQ(log->back(), "page title Back");
}

} // namespace
