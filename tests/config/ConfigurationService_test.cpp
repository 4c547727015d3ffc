#include "Srv_ConfigurationService.hpp"

#include "Resources.hpp"
#include "testing/CallsFromThreads.hpp"
#include "testing/KilledChild.hpp"
#include "testing/LanguageConfigurationKeys.hpp"
#include "testing/PrivateMounts.hpp"
#include "testing/TestFileLocks.hpp"
#include "testing/TestPausePoint.hpp"
#include "testing/ZipTestArchives.hpp"
#include "json/JsonFunctions.hpp"

#include "services/FileLocation.hpp"

#include "hostsim/ScratchFolder.hpp"
#include "hostsim/SimulatedHost.hpp"

#include "GSRoot/Exceptions.hpp"
#include "InputOutput/FileSystem.hpp"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using zorvane::pluginConfig::LanguageConfiguration;
using zorvane::pluginConfig::StoredConfiguration;
using zorvane::services::ConfigurationService;

namespace {

const std::vector<std::string>& LanguageKeys = zvtest::languageConfigurationKeys;

const char* DefaultCodes[] = {"nl-BE", "nl-NL", "fr-FR", "fr-BE", "en", "en-UK", "de-DE"};

std::string Text(const GS::UniString& text) {
    return text.ToCStr(GS::CC_UTF8);
}
std::string Text(const std::optional<GS::UniString>& text) {
    return text.has_value() ? Text(*text) : "<none>";
}
std::string Text(const zorvane::json::Property<GS::UniString>& property) {
    return Text(property.value);
}
// One member of the current language's configuration, or "<none>" when there is no current configuration.
std::string Current(const ConfigurationService& service,
                    zorvane::json::Property<GS::UniString> LanguageConfiguration::*member) {
    const std::optional<LanguageConfiguration> current = service.getCurrentLanguage();
    return current.has_value() ? Text((*current).*member) : "<none>";
}
std::string Json(const StoredConfiguration& settings) {
    return Text(zorvane::json::ToJsonString(settings, true));
}

// Each test keeps its settings below a folder of its own, which stands in for the host's settings folder.
class ConfigurationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("config-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::UserSettings, root_);
    }
    void TearDown() override {
        IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::UserSettings, root_);
        fs::remove_all(root_);
    }

    fs::path SettingsFile() const { return root_ / "Veltrano" / "Archicad" / "settingsv11.json"; }
    std::string ReadSettings() const {
        std::ifstream in(SettingsFile(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    void WriteSettings(const std::string& bytes) const {
        fs::create_directories(SettingsFile().parent_path());
        std::ofstream(SettingsFile(), std::ios::binary) << bytes;
    }

    fs::path root_;
};

std::string ResourceItem(Int32 list) {
    GS::UniString text;
    RSGetIndString_ParamAdapter(&text, list, 1, HostResourceModule());
    return Text(text);
}

} // namespace

TEST_F(ConfigurationServiceTest, FirstStartWritesTheDefaultsWithAllSevenLanguages) {
    ASSERT_FALSE(fs::exists(root_ / "Veltrano"));
    ConfigurationService service;

    ASSERT_TRUE(fs::is_directory(root_ / "Veltrano" / "Archicad"));
    const std::string file = ReadSettings();
    const std::string head = R"({"language":"nl-BE","minport":3500,"maxport":3600,)"
                             R"("relayUrl":"https://relay.veltrano.example/VLTRelay/",)"
                             R"("websocketUrl":"relay.veltrano.example","languages":[{"code":"nl-BE",)"
                             "\"country\":\"Belgi\xC3\xAB\",\"language\":\"Nederlands\",\"textureUrl\":";
    const std::string tail = ",\"DLG_ABOUT_title\":\"Info\",\"DLG_ABOUT_BUTTON_close\":\"Schlie\xC3\x9F"
                             "en\"}]}";
    EXPECT_EQ(file.substr(0, head.size()), head);
    ASSERT_GT(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
    EXPECT_EQ(file.find('\n'), std::string::npos) << "compact, one line, no final line break";

    // Every language object carries the 36 keys in mapping order with the values of its resource text.
    rapidjson::Document written;
    written.Parse(file.c_str());
    ASSERT_TRUE(written.IsObject());
    const auto& languages = written["languages"];
    ASSERT_TRUE(languages.IsArray());
    ASSERT_EQ(languages.Size(), 7u);
    for (rapidjson::SizeType i = 0; i < languages.Size(); ++i) {
        rapidjson::Document resource;
        resource.Parse(ResourceItem(resources::FirstDefaultLanguage + static_cast<Int32>(i)).c_str());
        ASSERT_TRUE(resource.IsObject());
        const auto& language = languages[i];
        ASSERT_EQ(language.MemberCount(), 36u) << i;
        EXPECT_STREQ(language["code"].GetString(), DefaultCodes[i]);
        rapidjson::SizeType position = 0;
        for (const auto& member : language.GetObject()) {
            EXPECT_STREQ(member.name.GetString(), LanguageKeys[position].c_str()) << DefaultCodes[i];
            EXPECT_EQ(member.value, resource[LanguageKeys[position].c_str()])
                << DefaultCodes[i] << " " << LanguageKeys[position];
            ++position;
        }
    }

    // The file reads back to the settings the service holds, and those are the defaults.
    const auto readBack =
        zorvane::json::ReadJsonFile<StoredConfiguration>(IO::Location(SettingsFile()), GS::CC_UTF8);
    ASSERT_TRUE(readBack.has_value());
    EXPECT_EQ(Json(*readBack), file);
    EXPECT_EQ(Json(service.getStoredConfiguration()), file);
    EXPECT_EQ(Json(ConfigurationService::getDefaultConfiguration()), file);

    EXPECT_EQ(Text(service.getLanguage()), "nl-BE");
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Importeer een textuur");
    EXPECT_EQ(Text(service.getVersionTag()), "A28.win.v2.2.2");
    EXPECT_EQ(Text(service.getRelayUrl()), "https://relay.veltrano.example/VLTRelay/");
    EXPECT_EQ(Text(service.getWebsocketUrl()), "relay.veltrano.example");
    EXPECT_EQ(Text(service.getTextureGeneratorUrl()),
              "https://www.veltrano.example/nl-be/textuurgenerator/"
              "gevelstenen?start=1&guid=3f8a52c1d7e94b06a1c5e28d9b704f6e");

    // A second start reads the file it finds and leaves it as it is.
    const auto before = fs::last_write_time(SettingsFile());
    ConfigurationService again;
    EXPECT_EQ(Text(again.getLanguage()), "nl-BE");
    EXPECT_EQ(ReadSettings(), file);
    EXPECT_EQ(fs::last_write_time(SettingsFile()), before);
}

TEST_F(ConfigurationServiceTest, AnExistingFileIsTakenAsItIs) {
    const std::string twoLanguages =
        R"("languages":[{"code":"nl-BE","textureUrl":"https://www.veltrano.example/nl","MENU_import":"Importeer"},)"
        R"({"code":"de-DE","textureUrl":"https://www.veltrano.example/de","MENU_import":"Importieren"}])";
    // "<none>" is an empty optional, "" a value that is there and empty.
    struct Case {
        std::string file;
        const char* language;      // getLanguage
        const char* currentCode;   // code of getCurrentLanguage
        const char* currentImport; // its MENU_import
        const char* textureUrl;    // getTextureGeneratorUrl
        const char* relayUrl;
        const char* websocketUrl;
    } cases[] = {
        // Another letter case of a listed code selects that configuration.
        {R"({"language":"DE-de","relayUrl":"https://relay.test.example/","websocketUrl":"relay.test.example",)" +
             twoLanguages + "}",
         "DE-de", "de-DE", "Importieren", "https://www.veltrano.example/de", "https://relay.test.example/",
         "relay.test.example"},
        // Addresses that are there but empty stay apart from absent ones.
        {R"({"language":"nl-BE","relayUrl":"","websocketUrl":"","languages":[{"code":"nl-BE","textureUrl":""}]})",
         "nl-BE", "nl-BE", "<none>", "", "", ""},
        // A matching configuration without a generator address.
        {R"({"language":"nl-BE","languages":[{"code":"nl-BE"}]})", "nl-BE", "nl-BE", "<none>", "<none>",
         "<none>", "<none>"},
        // A code that matches nothing falls back to nl-BE in memory only; the generator address does not.
        {R"({"language":"xx-XX",)" + twoLanguages + "}", "nl-BE", "nl-BE", "Importeer", "<none>", "<none>",
         "<none>"},
        // Settings without a language.
        {"{" + twoLanguages + "}", "nl-BE", "nl-BE", "Importeer", "<none>", "<none>", "<none>"},
        // No nl-BE to fall back on: no current language at all.
        {R"({"language":"fr-FR","languages":[{"code":"de-DE"}]})", "nl-BE", "<none>", "<none>", "<none>",
         "<none>", "<none>"},
        // A byte-order mark before the text is passed over.
        {"\xEF\xBB\xBF"
         R"({"language":"de-DE",)" +
             twoLanguages + "}",
         "de-DE", "de-DE", "Importieren", "https://www.veltrano.example/de", "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        WriteSettings(c.file);
        ConfigurationService service;
        EXPECT_EQ(Text(service.getLanguage()), c.language) << c.file;
        EXPECT_EQ(Current(service, &LanguageConfiguration::code), c.currentCode) << c.file;
        EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), c.currentImport) << c.file;
        EXPECT_EQ(Text(service.getTextureGeneratorUrl()), c.textureUrl) << c.file;
        EXPECT_EQ(Text(service.getRelayUrl()), c.relayUrl) << c.file;
        EXPECT_EQ(Text(service.getWebsocketUrl()), c.websocketUrl) << c.file;
        EXPECT_EQ(Text(service.getVersionTag()), "A28.win.v2.2.2");
        EXPECT_EQ(ReadSettings(), c.file) << "the file is never replaced at start";
    }
}

// Settings of a thousand languages are read whole: the last of them is there to be chosen.
TEST_F(ConfigurationServiceTest, SettingsOfAThousandLanguagesAreReadWhole) {
    std::string file = R"({"language":"x999","languages":[)";
    for (int i = 0; i < 1000; ++i) {
        const std::string code = "x" + std::to_string(i);
        file += (i == 0 ? "" : ",") +
                (R"({"code":")" + code + R"(","textureUrl":"https://www.veltrano.example/)" + code +
                 R"(","MENU_import":"Importeer )" + code + R"("})");
    }
    file += "]}";
    WriteSettings(file);
    ConfigurationService service;
    EXPECT_EQ(service.getStoredConfiguration().languages.items.GetSize(), 1000u);
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Importeer x999");
    EXPECT_EQ(Text(service.getTextureGeneratorUrl()), "https://www.veltrano.example/x999");

    // The pages' calls ask for the settings' addresses on every call: they get one shared list, made once,
    // not a copy of the settings, and a language change leaves it as it is.
    const auto addresses = service.getServiceAddresses();
    ASSERT_NE(addresses, nullptr);
    ASSERT_EQ(addresses->size(), 1000u);
    EXPECT_EQ(addresses->front().ToUtf8(), "https://www.veltrano.example/x0");
    EXPECT_EQ(addresses->back().ToUtf8(), "https://www.veltrano.example/x999");
    service.SetLanguage("x5");
    EXPECT_EQ(service.getServiceAddresses(), addresses);
}

TEST_F(ConfigurationServiceTest, SetLanguageStoresAnyCodeAndRewritesTheFile) {
    WriteSettings(
        R"({"language":"nl-BE","minport":3500,"Unknown":1,"languages":[{"code":"nl-BE","extra":"x"},)"
        R"({"code":"fr-BE","textureUrl":"https://www.veltrano.example/fr-be"}]})");
    ConfigurationService service;

    service.SetLanguage("FR-be");
    EXPECT_EQ(Text(service.getLanguage()), "FR-be");
    EXPECT_EQ(Current(service, &LanguageConfiguration::code), "fr-BE");
    EXPECT_EQ(Text(service.getTextureGeneratorUrl()), "https://www.veltrano.example/fr-be");
    // Only the language changes in the file: members the models do not know stay.
    EXPECT_EQ(ReadSettings(),
              R"({"language":"FR-be","minport":3500,"Unknown":1,"languages":[{"code":"nl-BE","extra":"x"},)"
              R"({"code":"fr-BE","textureUrl":"https://www.veltrano.example/fr-be"}]})");

    service.SetLanguage("xx-XX");
    EXPECT_EQ(Text(service.getLanguage()), "xx-XX");
    EXPECT_EQ(Current(service, &LanguageConfiguration::code), "<none>");
    EXPECT_EQ(Text(service.getTextureGeneratorUrl()), "<none>");
    EXPECT_EQ(ReadSettings(),
              R"({"language":"xx-XX","minport":3500,"Unknown":1,"languages":[{"code":"nl-BE","extra":"x"},)"
              R"({"code":"fr-BE","textureUrl":"https://www.veltrano.example/fr-be"}]})");

    // The next start falls back for the language in use and keeps the stored code.
    ConfigurationService next;
    EXPECT_EQ(Text(next.getLanguage()), "nl-BE");
    EXPECT_EQ(Text(next.getStoredConfiguration().language), "xx-XX");
}

TEST_F(ConfigurationServiceTest, ASettingsFileRemovedWhileRunningIsWrittenAgainFromMemory) {
    WriteSettings(
        R"({"language":"en","relayUrl":"https://relay.test.example/","languages":[{"code":"en"}]})");
    ConfigurationService service;
    fs::remove_all(root_ / "Veltrano");

    service.SetLanguage("en");
    EXPECT_EQ(ReadSettings(),
              R"({"language":"en","relayUrl":"https://relay.test.example/","languages":[{"code":"en"}]})");
    EXPECT_EQ(Text(service.getRelayUrl()), "https://relay.test.example/");
}

TEST_F(ConfigurationServiceTest, ASettingsFolderThatCannotBeMadeThrowsToTheCaller) {
    // A plain file stands where the first folder belongs.
    std::ofstream(root_ / "Veltrano") << "in the way";
    try {
        ConfigurationService service;
        FAIL() << "no exception";
    } catch (const GS::GSException& e) {
        EXPECT_EQ(Text(e.GetMessage()), "Failed to ensure directory Veltrano");
        EXPECT_EQ(e.GetErrorCode(), -7003);
    }

    // The same when the folders go while the service runs; the language in memory has changed all the same.
    fs::remove(root_ / "Veltrano");
    ConfigurationService service;
    fs::remove_all(root_ / "Veltrano");
    fs::create_directories(root_ / "Veltrano");
    std::ofstream(root_ / "Veltrano" / "Archicad") << "in the way";
    try {
        service.SetLanguage("en");
        FAIL() << "no exception";
    } catch (const GS::GSException& e) {
        EXPECT_EQ(Text(e.GetMessage()), "Failed to ensure directory Archicad");
        EXPECT_EQ(e.GetErrorCode(), -7003);
    }
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Import a texture");
}

TEST_F(ConfigurationServiceTest, WithoutASettingsFolderTheDefaultsServeFromMemory) {
    IO::fileSystem.SetSpecialLocationRoot(IO::FileSystem::UserSettings, std::nullopt);
    EXPECT_EQ(ConfigurationService::getSettingsLocation(), nullptr);
    ConfigurationService service;
    EXPECT_EQ(Text(service.getLanguage()), "nl-BE");
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Importeer een textuur");
    EXPECT_EQ(Text(service.getWebsocketUrl()), "relay.veltrano.example");
    service.SetLanguage("de-DE");
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Textur importieren");
    EXPECT_FALSE(fs::exists(root_ / "Veltrano"));
}

// A settings file that is there but cannot be read as the settings: the service runs on the defaults in
// memory, never writes the file, and says so once in the host's report window.
struct UnreadableSettingsCase {
    std::string what;
    std::function<void(const fs::path& file)> make;
    std::string reason;
};

void PrintTo(const UnreadableSettingsCase& c, std::ostream* os) {
    *os << c.what;
}

std::function<void(const fs::path&)> FileHolding(std::string bytes) {
    return [bytes](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    };
}

// n copies of the element, comma-separated.
std::string CommaSeparated(const std::string& element, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i == 0 ? "" : ",") + element;
    return text;
}

// The whole default settings file as the add-on writes it, about 18 KB.
std::string DefaultSettingsText() {
    return Text(zorvane::json::ToJsonString(ConfigurationService::getDefaultConfiguration(), true));
}

class UnreadableSettingsTest : public ::testing::TestWithParam<UnreadableSettingsCase> {
protected:
    fs::path SettingsFile() const {
        return host.SpecialLocationRoot(IO::FileSystem::UserSettings) / "Veltrano" / "Archicad" /
               "settingsv11.json";
    }
    // The file's bytes, or "<folder>" for a folder.
    std::string Content() const {
        if (fs::is_directory(SettingsFile()))
            return "<folder>";
        std::ifstream in(SettingsFile(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::vector<std::string> Reports() const { return host.Outputs().ReportTexts(); }

    hostsim::ScratchFolder scratch;
    hostsim::SimulatedHost host{scratch.Path()};
};

TEST_P(UnreadableSettingsTest, RunsOnTheDefaultsInMemoryAndLeavesTheFileAsItWas) {
    GetParam().make(SettingsFile());
    const std::string before = Content();
    const auto written = fs::last_write_time(SettingsFile());

    ConfigurationService service;

    EXPECT_EQ(Text(service.getLanguage()), "nl-BE");
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Importeer een textuur");
    EXPECT_EQ(Text(service.getRelayUrl()), "https://relay.veltrano.example/VLTRelay/");
    EXPECT_EQ(Json(service.getStoredConfiguration()), DefaultSettingsText());

    // A language change lives in memory only, as often as it is made.
    service.SetLanguage("en");
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Import a texture");
    service.SetLanguage("de-DE");
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Textur importieren");
    EXPECT_EQ(Content(), before);
    EXPECT_EQ(fs::last_write_time(SettingsFile()), written);

    const std::string line = "The settings file " + SettingsFile().string() +
                             " cannot be read: " + GetParam().reason +
                             ". The add-on runs on its default settings and leaves the file untouched.";
    EXPECT_EQ(Reports(), std::vector<std::string>{line});
}

const std::vector<UnreadableSettingsCase> unreadableSettingsCases = {
    // Bytes are counted from 1, from the start of the file; the reason is said in the add-on's own words.
    {"not JSON", FileHolding("this is not JSON"), "it is not valid JSON: an unexpected character at byte 2"},
    // A whole file cut short, as a full disk or a crash leaves it.
    {"truncated", FileHolding(DefaultSettingsText().substr(0, 9000)),
     "it is not valid JSON: the text ends after byte 9000, before the settings do"},
    {"truncated after a byte-order mark", FileHolding("\xEF\xBB\xBF" + DefaultSettingsText().substr(0, 40)),
     "it is not valid JSON: the text ends after byte 43, before the settings do"},
    {"a comma missing", FileHolding(R"({"language":"en" "minport":3500})"),
     "it is not valid JSON: a comma or a closing brace is missing at byte 18"},
    {"text after the settings", FileHolding(R"({"language":"en"} x)"),
     "it is not valid JSON: more text follows the settings at byte 19"},
    {"empty", FileHolding(""), "it holds no JSON text"},
    {"blanks only", FileHolding(" \n\t "), "it holds no JSON text"},
    {"no object", FileHolding(R"(["nl-BE"])"), "it holds no JSON object"},
    {"UTF-16", FileHolding(std::string("\xFF\xFE{\0}\0", 6)),
     "it is not valid JSON: a UTF-16 byte-order mark at byte 1"},
    // A JSON text is valid UTF-8 without a lone surrogate.
    {"bytes that are not UTF-8", FileHolding(R"({"language":"en)" "\xC0\xAF" R"("})"),
     "it is not valid JSON: a text holds bytes that are not UTF-8 at byte 16"},
    {"a lone surrogate after a byte-order mark", FileHolding("\xEF\xBB\xBF" R"({"language":"\uDC00"})"),
     "it is not valid JSON: a text holds a lone surrogate at byte 17"},
    {"a folder in its place", [](const fs::path& file) { fs::create_directories(file / "inside"); },
     "a folder stands in its place"},
    // Valid JSON within the file's cap, but it would take far more memory than any settings: it is refused
    // whole, not cut.
    {"costing more memory than a document may",
     FileHolding(R"({"language":"de-DE","languages":[)" + CommaSeparated("0", 500000) + "]}"),
     "reading it whole would take more memory than a JSON document may (40 MiB)"},
    // Languages are large models: a language made of each element of the array, whatever it holds, is
    // reckoned at its real size, so that these few hundred kilobytes are refused rather than held as
    // hundreds of megabytes of languages.
    {"languages of 109,184 bare numbers",
     FileHolding(R"({"language":"de-DE","languages":[)" + CommaSeparated("0", 109184) + "]}"),
     "reading it whole would take more memory than a JSON document may (40 MiB)"},
    {"languages of 109,000 empty objects",
     FileHolding(R"({"language":"de-DE","languages":[)" + CommaSeparated("{}", 109000) + "]}"),
     "reading it whole would take more memory than a JSON document may (40 MiB)"},
    // The file is read to its end: a zero byte does not end the settings in silence.
    {"a zero byte and more settings after the settings",
     FileHolding(std::string(R"({"language":"en"})") + '\0' + R"({"language":"de-DE"})"),
     "it is not valid JSON: more text follows the settings at byte 18"},
    {"a zero byte in the settings", FileHolding(std::string(R"({"language":"en")") + '\0' + "}"),
     "it is not valid JSON: a comma or a closing brace is missing at byte 17"},
    {"a zero byte before the settings", FileHolding(std::string(1, '\0') + R"({"language":"en"})"),
     "it is not valid JSON: an unexpected character at byte 1"},
    {"nested deeper than a document may",
     FileHolding(R"({"language":"de-DE","deep":)" + std::string(70, '[') + std::string(70, ']') + "}"),
     "it nests deeper than a JSON document may (64 levels)"},
    // Valid JSON, but far beyond any settings: it is not read into memory.
    {"larger than settings may be",
     FileHolding(R"({"language":"de-DE","padding":")" + std::string(4 * 1024 * 1024, 'x') + R"("})"),
     "it is larger than a settings file may be (4 MiB)"},
};

INSTANTIATE_TEST_SUITE_P(Files, UnreadableSettingsTest, ::testing::ValuesIn(unreadableSettingsCases),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.what)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(ByteOrderMarkSettings, AreReadAsWithoutTheMarkAndRewrittenAsToday) {
    hostsim::ScratchFolder scratch;
    hostsim::SimulatedHost host{scratch.Path()};
    const fs::path file =
        host.SpecialLocationRoot(IO::FileSystem::UserSettings) / "Veltrano" / "Archicad" / "settingsv11.json";
    std::string settings = DefaultSettingsText();
    settings.replace(0, std::string(R"({"language":"nl-BE")").size(), R"({"language":"fr-FR")");
    FileHolding("\xEF\xBB\xBF" + settings)(file);

    ConfigurationService service;
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Importer une texture");
    EXPECT_TRUE(host.Outputs().Reports().empty());

    // A file that was read is written as ever, without the mark.
    service.SetLanguage("de-DE");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    settings.replace(0, std::string(R"({"language":"fr-FR")").size(), R"({"language":"de-DE")");
    EXPECT_EQ(bytes.str(), settings);
}

// ---- Writing the settings: whole or not at all, and every failure told ----

// The settings below a simulated host, whose report window shows what the service tells the user.
class SettingsWriteTest : public ::testing::Test {
protected:
    fs::path SettingsRoot() const { return host.SpecialLocationRoot(IO::FileSystem::UserSettings); }
    fs::path SettingsFolder() const { return SettingsRoot() / "Veltrano" / "Archicad"; }
    fs::path SettingsFile() const { return SettingsFolder() / "settingsv11.json"; }
    std::string Content() const { return zvtest::ReadWholeFile(SettingsFile()); }
    std::vector<std::string> Reports() const { return host.Outputs().ReportTexts(); }
    std::string CannotWrite(const std::string& reason, bool firstStart) const {
        return "The settings file " + SettingsFile().string() + " cannot be written: " + reason +
               (firstStart ? ". The add-on runs on its default settings, held in memory only."
                           : ". The language change lives in memory only and the file is left as it was.");
    }
    // The settings as the user keeps them: the defaults, a language configuration added by hand and a relay
    // address of the user's own.
    static std::string UsersSettings(const std::string& language) {
        StoredConfiguration settings = ConfigurationService::getDefaultConfiguration();
        settings.language.Set(GS::UniString(language.c_str()));
        settings.relayUrl.Set("https://relay.users-own.example/");
        GS::Array<LanguageConfiguration> languages = settings.languages.items;
        LanguageConfiguration italian;
        italian.code.Set("it-IT");
        italian.MENU_import.Set("Importa una texture");
        languages.Push(italian);
        settings.languages.Set(languages);
        return Json(settings);
    }

    hostsim::ScratchFolder scratch;
    hostsim::SimulatedHost host{scratch.Path()};
};

TEST_F(SettingsWriteTest, ALanguageChangeRereadsTheFileAndChangesTheLanguageAlone) {
    ConfigurationService service;
    // Meanwhile another host, or the user, changes the file.
    FileHolding(UsersSettings("fr-FR"))(SettingsFile());

    service.SetLanguage("de-DE");

    EXPECT_EQ(Content(), UsersSettings("de-DE"));
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Textur importieren");
    EXPECT_TRUE(Reports().empty());
}

// A file the user keeps by hand, in a layout of their own, with keys of their own and one that another
// version wrote: a language change changes the top-level "language" and leaves every other byte as it was.
TEST_F(SettingsWriteTest, ALanguageChangeKeepsEveryOtherByteOfAHandWrittenFile) {
    const std::string mine =
        "{\n"
        "  \"userNote\": \"keep this, \\\"please\\\"\",\n"
        "  \"minport\": \"3500x\",\n"
        "  \"languages\": [\n"
        "    {\"code\": \"xx-MINE\", \"language\": \"Mine\", \"myField\": [1, {\"a\": null}]},\n"
        "    {\"code\": \"de-DE\", \"language\": \"Deutsch\", \"MENU_import\": \"Textur importieren\"}\n"
        "  ],\n";
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"the language last, after the entries that have a language of their own",
         mine + "  \"language\" :\t\"xx-MINE\"\n}\n", mine + "  \"language\" :\t\"de-DE\"\n}\n"},
        {"a language that is no text", mine + "  \"language\": {\"was\": [\"xx-MINE\"]}\n}",
         mine + "  \"language\": \"de-DE\"\n}"},
        {"no language at all", "\n " + mine + "  \"end\": true\n}",
         "\n {\"language\":\"de-DE\"," + mine.substr(1) + "  \"end\": true\n}"},
        {"an object with no member", " { } ", R"( {"language":"de-DE" } )"},
        // The member changed is the one the settings are read from: the first named so in any letter case.
        {"two languages", R"({"LANGUAGE":"en","language":"fr-FR"})",
         R"({"LANGUAGE":"de-DE","language":"fr-FR"})"},
        {"a name written with an escape", R"({"note":"language","\u006Canguage":1})",
         R"({"note":"language","\u006Canguage":"de-DE"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileHolding(c.before)(SettingsFile());
        ConfigurationService service;
        service.SetLanguage("de-DE");
        EXPECT_EQ(Content(), c.after);
        EXPECT_EQ(Text(service.getStoredConfiguration().language), "de-DE");
        EXPECT_TRUE(Reports().empty()) << Reports().front();
        // The code is written as a JSON text, whatever it holds.
        service.SetLanguage("a\"b\\c");
        ConfigurationService next;
        EXPECT_EQ(Text(next.getStoredConfiguration().language), "a\"b\\c");
        service.SetLanguage("de-DE");
        EXPECT_EQ(Content(), c.after);
    }
}

// Three hosts that start at the same moment where the settings folder is not there yet all make it, or find
// it made by another: every start goes on.
TEST_F(SettingsWriteTest, ThreeHostsStartingAtOnceWithoutASettingsFolderAllStart) {
    int failed = 0;
    for (int round = 0; round < 60; ++round) {
        fs::remove_all(SettingsRoot() / "Veltrano");
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> hosts;
        for (int i = 0; i < 3; ++i)
            hosts.push_back(zvtest::StartChild([&gate] {
                ::close(gate[1]);
                char byte = 0;
                // All three wait for the same moment: the gate's closing.
                while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
                }
                ConfigurationService service;
                return service.getLanguage().has_value() ? 0 : 2;
            }));
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t child : hosts)
            failed += zvtest::WaitForChild(child) == 0 ? 0 : 1;
        EXPECT_EQ(Content(), DefaultSettingsText()) << "round " << round;
    }
    EXPECT_EQ(failed, 0) << "of 180 starts";
    EXPECT_EQ(zvtest::FilesBelow(SettingsFolder()), std::vector<std::string>{"settingsv11.json"});
}

// A writer of the settings that ended before its rename left its temporary file; the next start removes it.
// A temporary file whose writer still holds it (a host in another process-id namespace, say, whose number
// means nothing here) stays.
TEST_F(SettingsWriteTest, AStartRemovesTheTemporaryFileOfAnEndedWriterAndNoLiveOnes) {
    FileHolding(UsersSettings("nl-BE"))(SettingsFile());
    const zvtest::KilledChild killed = zvtest::RunUntilKilledAt("file write: text written", [] {
        ConfigurationService service;
        service.SetLanguage("de-DE");
    });
    ASSERT_TRUE(killed.stopped) << killed.errors;
    ASSERT_EQ(zvtest::FilesBelow(SettingsFolder()).size(), 2u);

    // A writer that lives on, under a number that names no process here.
    const fs::path living = SettingsFolder() / ".settingsv11.json.999999999.writing";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = zvtest::StartChild([&] {
        const int file = ::open(living.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file < 0 || ::flock(file, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1)
            return 1;
        ::pause();
        return 0;
    });
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    {
        ConfigurationService next;
        EXPECT_EQ(Text(next.getLanguage()), "nl-BE");
    }
    EXPECT_EQ(zvtest::FilesBelow(SettingsFolder()),
              (std::vector<std::string>{".settingsv11.json.999999999.writing", "settingsv11.json"}));
    EXPECT_EQ(Content(), UsersSettings("nl-BE"));

    ::kill(writer, SIGKILL);
    EXPECT_EQ(zvtest::WaitForChild(writer), -1);
    { ConfigurationService next; }
    EXPECT_EQ(zvtest::FilesBelow(SettingsFolder()), std::vector<std::string>{"settingsv11.json"});
    EXPECT_TRUE(Reports().empty()) << Reports().front();
}

// A host stopped while it holds the settings folder's lock: another host's language change waits for it a
// short while at most, does not write the file without the lock, and says so; the change lives in memory.
TEST_F(SettingsWriteTest, ALanguageChangeWhileAStoppedHostHoldsTheLockIsToldAndNotWritten) {
    FileHolding(UsersSettings("nl-BE"))(SettingsFile());
    const auto stoppedHolder = [this] {
        const pid_t holder = zvtest::StartChild([this] {
            const FolderLock lock{IO::Location(SettingsFolder())};
            ::raise(SIGSTOP);
            return lock.Held() ? 0 : 1;
        });
        int status = 0;
        EXPECT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
        EXPECT_TRUE(WIFSTOPPED(status));
        return holder;
    };
    ConfigurationService service;
    pid_t holder = stoppedHolder();

    const auto started = std::chrono::steady_clock::now();
    service.SetLanguage("de-DE");
    const auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_LT(waited, std::chrono::milliseconds(2500));
    EXPECT_EQ(Content(), UsersSettings("nl-BE"));
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Textur importieren");
    EXPECT_EQ(Reports(), std::vector<std::string>{CannotWrite("another host holds its lock", false)});
    EXPECT_EQ(zvtest::FilesBelow(SettingsFolder()), std::vector<std::string>{"settingsv11.json"});

    // Once the holder has gone, the next change is written.
    ::kill(holder, SIGKILL);
    EXPECT_EQ(zvtest::WaitForChild(holder), -1);
    service.SetLanguage("fr-FR");
    EXPECT_EQ(Content(), UsersSettings("fr-FR"));

    // A first start whose folder is held makes no file: it runs on the defaults and says so.
    fs::remove(SettingsFile());
    holder = stoppedHolder();
    const auto firstStarted = std::chrono::steady_clock::now();
    {
        ConfigurationService first;
        EXPECT_EQ(Json(first.getStoredConfiguration()), DefaultSettingsText());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - firstStarted, std::chrono::milliseconds(2500));
    EXPECT_FALSE(fs::exists(SettingsFile()));
    EXPECT_EQ(Reports().back(), CannotWrite("another host holds its lock", true));
    ::kill(holder, SIGKILL);
    EXPECT_EQ(zvtest::WaitForChild(holder), -1);
}

TEST_F(SettingsWriteTest, AReplacedFileKeepsItsPermissionsAndOneTheOwnerMadeReadOnlyIsNotReplaced) {
    FileHolding(UsersSettings("nl-BE"))(SettingsFile());
    fs::permissions(SettingsFile(), fs::perms::owner_read | fs::perms::owner_write);
    ConfigurationService service;
    service.SetLanguage("en");
    EXPECT_EQ(Content(), UsersSettings("en"));
    EXPECT_EQ(fs::status(SettingsFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(Reports().empty());

    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(SettingsFile(), readOnly);
    service.SetLanguage("fr-FR");
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Importer une texture");
    EXPECT_EQ(Content(), UsersSettings("en"));
    EXPECT_EQ(fs::status(SettingsFile()).permissions(), readOnly);
    EXPECT_EQ(Reports(), std::vector<std::string>{CannotWrite("it is write-protected", false)});
}

TEST_F(SettingsWriteTest, AFileThatBecameUnreadableIsLeftUntouchedByALanguageChange) {
    ConfigurationService service;
    FileHolding(R"({"language":"en",)")(SettingsFile());

    service.SetLanguage("de-DE");

    EXPECT_EQ(Content(), R"({"language":"en",)");
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Textur importieren");
    EXPECT_EQ(Reports(),
              std::vector<std::string>{
                  "The settings file " + SettingsFile().string() +
                  " cannot be read: it is not valid JSON: the text ends after byte 17, before the "
                  "settings do. The language change lives in memory only and the file is left untouched."});
}

// Where the file system offers no locks, a language change is written without one, whole, and leaves no
// temporary file.
TEST_F(SettingsWriteTest, WithoutLocksALanguageChangeIsWrittenWithoutOne) {
    FileHolding(UsersSettings("nl-BE"))(SettingsFile());
    for (const int error : {ENOLCK, EOPNOTSUPP}) {
        const zvtest::AddOnLocksFail noLocks(error);
        ConfigurationService service;
        service.SetLanguage(error == ENOLCK ? "de-DE" : "fr-FR");
        EXPECT_EQ(Content(), UsersSettings(error == ENOLCK ? "de-DE" : "fr-FR"));
    }
    EXPECT_EQ(zvtest::FilesBelow(SettingsFolder()), std::vector<std::string>{"settingsv11.json"});
    EXPECT_TRUE(Reports().empty()) << Reports().front();
}

// The file a start reads is at most 4 MiB. A change that would make the file larger is not written: the file
// stays as it was, byte for byte, the change lives in memory, the user is told, and the next start still
// reads the file. A change that brings the file to the cap exactly is written.
TEST_F(SettingsWriteTest, AChangeThatWouldMakeTheFileLargerThanAStartReadsIsToldAndNotWritten) {
    constexpr std::size_t cap = 4 * 1024 * 1024;
    // Settings of exactly `size` bytes: the head, then a member of the user's own that fills them up.
    const auto settingsOf = [](const std::string& head, std::size_t size) {
        const std::string open = "{" + head + R"("userPadding":")";
        const std::string close = "\"}";
        return open + std::string(size - open.size() - close.size(), 'p') + close;
    };
    const struct {
        const char* what;
        std::string before;
        std::string languageRead;         // what a start reads as the language
        std::optional<std::string> after; // the file after the change, when it is written
    } cases[] = {
        {"a language of one letter, at the cap", settingsOf(R"("language":"x",)", cap), "x", std::nullopt},
        {"no language, 4 bytes below the cap", settingsOf("", cap - 4), "<none>", std::nullopt},
        {"a language of one letter, a byte below the cap", settingsOf(R"("language":"x",)", cap - 1), "x",
         settingsOf(R"("language":"en",)", cap)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileHolding(c.before)(SettingsFile());
        const std::size_t reportsBefore = Reports().size();
        {
            ConfigurationService service;
            EXPECT_EQ(Text(service.getStoredConfiguration().language), c.languageRead);
            service.SetLanguage("en");
            EXPECT_EQ(Text(service.getLanguage()), "en");
        }
        const std::vector<std::string> reports = Reports();
        const std::vector<std::string> told(reports.begin() + static_cast<std::ptrdiff_t>(reportsBefore),
                                            reports.end());
        if (c.after.has_value()) {
            EXPECT_EQ(Content().size(), cap);
            EXPECT_EQ(Content(), *c.after);
            EXPECT_EQ(told, std::vector<std::string>{});
        } else {
            EXPECT_EQ(Content(), c.before);
            EXPECT_EQ(told, std::vector<std::string>{CannotWrite(
                                "it would become larger than a settings file may be (4 MiB)", false)});
        }
        EXPECT_EQ(zvtest::FilesBelow(SettingsFolder()), std::vector<std::string>{"settingsv11.json"});

        // The next start reads the file without a word.
        ConfigurationService next;
        EXPECT_EQ(Text(next.getStoredConfiguration().language), c.after.has_value() ? "en" : c.languageRead);
        EXPECT_EQ(Reports().size(), reportsBefore + told.size());
    }
}

// Something other than a plain file put in the settings file's place between the look at it and its open (a
// FIFO that no one writes, which an ordinary open waits on for ever): neither a start nor a change waits for
// it, both tell the user, and the change holds the folder's lock no longer than itself.
TEST_F(SettingsWriteTest, AFifoSwappedInBeforeTheOpenIsToldAndNeverWaitedOn) {
    const auto swapForFifo = [this] {
        fs::remove(SettingsFile());
        EXPECT_EQ(::mkfifo(SettingsFile().c_str(), 0600), 0);
    };
    // The work on a thread of its own, so that a hang is found and told rather than holding the test.
    const auto withoutHanging = [this](const std::function<void()>& work) {
        std::future<void> done = std::async(std::launch::async, work);
        // Only guards a hang: the work takes milliseconds.
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            return true;
        // A writer frees an open that waits on the FIFO.
        const int writer = ::open(SettingsFile().c_str(), O_WRONLY | O_NONBLOCK);
        done.wait();
        ::close(writer);
        return false;
    };
    const std::string noPlainFile =
        "The settings file " + SettingsFile().string() + " cannot be read: it is no plain file.";

    FileHolding(UsersSettings("nl-BE"))(SettingsFile());
    ConfigurationService service;
    {
        const zvtest::ActionAtPausePoint swap("settings read: file looked at", swapForFifo);
        EXPECT_TRUE(withoutHanging([&] { service.SetLanguage("de-DE"); }))
            << "the language change waited on the FIFO";
    }
    EXPECT_TRUE(fs::is_fifo(SettingsFile()));
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Textur importieren");
    EXPECT_EQ(Reports(), std::vector<std::string>{noPlainFile + " The language change lives in memory only "
                                                                "and the file is left untouched."});
    // The change left the folder's lock: another holder has it at once.
    {
        const FolderLock lock{IO::Location(SettingsFolder())};
        EXPECT_TRUE(lock.Held());
        EXPECT_EQ(lock.Refusal(), std::nullopt);
    }

    // A start that meets the same runs on the defaults.
    fs::remove(SettingsFile());
    FileHolding(UsersSettings("nl-BE"))(SettingsFile());
    {
        const zvtest::ActionAtPausePoint swap("settings read: file looked at", swapForFifo);
        EXPECT_TRUE(withoutHanging([] {
            ConfigurationService start;
            EXPECT_EQ(Json(start.getStoredConfiguration()), DefaultSettingsText());
        })) << "the start waited on the FIFO";
    }
    EXPECT_TRUE(fs::is_fifo(SettingsFile()));
    EXPECT_EQ(Reports().back(),
              noPlainFile + " The add-on runs on its default settings and leaves the file untouched.");
}

// A full disk and a folder made read-only, made real in a mount namespace of the test's own.
class SettingsWriteFaultTest : public zvtest::WithPrivateMounts<SettingsWriteTest> {};

TEST_F(SettingsWriteFaultTest, AFirstStartOnAFullDiskLeavesNoFileAndSaysItCouldNotWrite) {
    mounts->SmallDisk(SettingsRoot(), 8 * 1024);

    ConfigurationService service;
    EXPECT_EQ(Json(service.getStoredConfiguration()), DefaultSettingsText());
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Importeer een textuur");
    service.SetLanguage("en");
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Import a texture");

    // No cut file that a later start would take for the user's broken settings: no file at all.
    EXPECT_EQ(zvtest::FilesBelow(SettingsRoot()), std::vector<std::string>{});
    const std::string noSpace = "the new text cannot be written: No space left on device";
    EXPECT_EQ(Reports(), (std::vector<std::string>{CannotWrite(noSpace, true), CannotWrite(noSpace, false)}));
}

TEST_F(SettingsWriteFaultTest, ALanguageChangeOnAFullDiskLeavesTheFileAsItWasAndSaysSo) {
    mounts->SmallDisk(SettingsRoot(), 256 * 1024);
    FileHolding(UsersSettings("nl-NL"))(SettingsFile());
    ConfigurationService service;
    zvtest::FillDisk(SettingsRoot(), 4 * 1024);

    service.SetLanguage("de-DE");

    EXPECT_EQ(Content(), UsersSettings("nl-NL"));
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Textur importieren");
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             CannotWrite("the new text cannot be written: No space left on device", false)});
    EXPECT_EQ(zvtest::FilesBelow(SettingsFolder()), std::vector<std::string>{"settingsv11.json"});

    // With room again, the next change is written.
    fs::remove(SettingsRoot() / "filler");
    service.SetLanguage("fr-FR");
    EXPECT_EQ(Content(), UsersSettings("fr-FR"));
}

TEST_F(SettingsWriteFaultTest, ALanguageChangeInAFolderMadeReadOnlyLeavesTheFileAndSaysSo) {
    FileHolding(UsersSettings("nl-BE"))(SettingsFile());
    ConfigurationService service;
    mounts->ReadOnly(SettingsFolder());

    service.SetLanguage("en");

    EXPECT_EQ(Content(), UsersSettings("nl-BE"));
    EXPECT_EQ(Current(service, &LanguageConfiguration::MENU_import), "Import a texture");
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             CannotWrite("its temporary file cannot be made: Read-only file system", false)});
}

// A host killed at any step of a settings write leaves the old file or the new one, whole: the next start
// reads it without a word, and nothing of the killed write stays.
TEST_F(SettingsWriteTest, AHostKilledAtAnyStepOfAWriteLeavesTheOldSettingsOrTheNewOnesWhole) {
    const struct {
        const char* step;
        bool written;
    } steps[] = {{"file write: temporary file made", false},
                 {"file write: text written", false},
                 {"file write: renamed", true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        // A language change.
        FileHolding(UsersSettings("nl-BE"))(SettingsFile());
        const zvtest::KilledChild change = zvtest::RunUntilKilledAt(step.step, [] {
            ConfigurationService service;
            service.SetLanguage("de-DE");
        });
        ASSERT_TRUE(change.stopped) << change.errors;
        EXPECT_EQ(Content(), UsersSettings(step.written ? "de-DE" : "nl-BE"));
        {
            ConfigurationService next;
            EXPECT_EQ(Text(next.getLanguage()), step.written ? "de-DE" : "nl-BE");
        }

        // The first start's default file.
        fs::remove_all(SettingsRoot() / "Veltrano");
        const zvtest::KilledChild first =
            zvtest::RunUntilKilledAt(step.step, [] { ConfigurationService service; });
        ASSERT_TRUE(first.stopped) << first.errors;
        EXPECT_EQ(fs::exists(SettingsFile()), step.written);
        if (step.written) {
            EXPECT_EQ(Content(), DefaultSettingsText());
        }
        {
            ConfigurationService next;
            EXPECT_EQ(Json(next.getStoredConfiguration()), DefaultSettingsText());
        }
        EXPECT_EQ(Content(), DefaultSettingsText());
        EXPECT_EQ(zvtest::FilesBelow(SettingsFolder()), std::vector<std::string>{"settingsv11.json"});
        EXPECT_TRUE(Reports().empty()) << Reports().front();
    }
}

// Two hosts on one settings folder change the language over and over while a third starts again and again,
// and this process reads every version it can: each is the user's whole settings.
TEST_F(SettingsWriteTest, TwoHostsChangingTheLanguageWhileAThirdStartsNeverShowACutOrMissingFile) {
    const std::string users = UsersSettings("nl-BE");
    FileHolding(users)(SettingsFile());
    const std::set<std::string> languages = {"nl-BE", "de-DE", "fr-FR", "en", "nl-NL"};

    const auto changer = [](const char* a, const char* b) {
        return [a, b] {
            ConfigurationService service;
            for (int i = 0; i < 150; ++i)
                service.SetLanguage(i % 2 == 0 ? a : b);
            return 0;
        };
    };
    const pid_t first = zvtest::StartChild(changer("de-DE", "fr-FR"));
    const pid_t second = zvtest::StartChild(changer("en", "nl-NL"));
    const pid_t starter = zvtest::StartChild([] {
        for (int i = 0; i < 40; ++i) {
            ConfigurationService service;
            const StoredConfiguration settings = service.getStoredConfiguration();
            if (settings.languages.items.GetSize() != 8 ||
                Text(settings.relayUrl) != "https://relay.users-own.example/")
                return 1;
        }
        return 0;
    });

    int versions = 0;
    std::vector<std::string> problems;
    std::map<pid_t, int> exits;
    while (exits.size() < 3) {
        const std::string file = Content();
        rapidjson::Document document;
        document.Parse(file.c_str());
        if (!document.IsObject() || !document.HasMember("languages") || !document["languages"].IsArray() ||
            document["languages"].Size() != 8 || !document.HasMember("language") ||
            languages.count(document["language"].GetString()) == 0)
            problems.push_back(std::to_string(file.size()) + " bytes: " + file.substr(0, 60));
        ++versions;
        for (const pid_t child : {first, second, starter}) {
            int status = 0;
            if (exits.count(child) == 0 && ::waitpid(child, &status, WNOHANG) == child)
                exits[child] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }

    EXPECT_EQ(exits[first], 0);
    EXPECT_EQ(exits[second], 0);
    EXPECT_EQ(exits[starter], 0) << "a start found settings that were not the user's";
    EXPECT_TRUE(problems.empty()) << problems.size() << " of " << versions
                                  << " versions, first: " << problems.front();
    const auto last =
        zorvane::json::ReadJsonFile<StoredConfiguration>(IO::Location(SettingsFile()), GS::CC_UTF8);
    ASSERT_TRUE(last.has_value());
    ASSERT_EQ(last->languages.items.GetSize(), 8u);
    EXPECT_EQ(Text(last->languages.items[7].code), "it-IT");
    EXPECT_EQ(zvtest::FilesBelow(SettingsFolder()), std::vector<std::string>{"settingsv11.json"});
    EXPECT_TRUE(Reports().empty());
}

// The service read and made from several threads at once; ThreadSanitizer runs these too.
class ConfigurationServiceThreadedTest : public ConfigurationServiceTest {};

TEST_F(ConfigurationServiceThreadedTest, ReadersOnAnotherThreadSeeOneWholeLanguageWhileItChanges) {
    ConfigurationService service;
    const std::map<std::string, std::string> importTexts = {{"nl-BE", "Importeer een textuur"},
                                                            {"fr-FR", "Importer une texture"},
                                                            {"de-DE", "Textur importieren"}};
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::string> problems;
    std::thread reader([&] {
        while (!stop) {
            const std::optional<LanguageConfiguration> current = service.getCurrentLanguage();
            const std::string code = current.has_value() ? Text(current->code) : "<none>";
            const std::string importText = current.has_value() ? Text(current->MENU_import) : "<none>";
            const auto expected = importTexts.find(code);
            if (expected == importTexts.end() || importText != expected->second)
                problems.push_back(code + ": " + importText);
            if (Text(service.getRelayUrl()) != "https://relay.veltrano.example/VLTRelay/")
                problems.push_back("relay address");
            const std::string generator = Text(service.getTextureGeneratorUrl());
            if (generator.find("/fr-fr/") == std::string::npos &&
                generator.find("/de-de/") == std::string::npos &&
                generator.find("/nl-be/") == std::string::npos)
                problems.push_back("generator " + generator);
            ++reads;
        }
    });
    // Keep changing until the reader has been through a good number of reads, so that they overlap.
    for (int i = 0; i < 40 || reads < 200; ++i)
        service.SetLanguage(i % 2 == 0 ? "fr-FR" : "de-DE");
    service.SetLanguage("de-DE");
    stop = true;
    reader.join();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(Text(service.getLanguage()), "de-DE");
    const std::string head = R"({"language":"de-DE","minport":3500,)";
    EXPECT_EQ(ReadSettings().substr(0, head.size()), head);
}

TEST_F(ConfigurationServiceThreadedTest, GetInstanceMakesOneServiceAndRetriesAfterAFailure) {
    std::ofstream(root_ / "Veltrano") << "in the way";
    EXPECT_THROW(ConfigurationService::getInstance(), GS::GSException);
    fs::remove(root_ / "Veltrano");

    const std::vector<std::shared_ptr<ConfigurationService>> seen =
        zvtest::CallFromThreads(8, [] { return ConfigurationService::getInstance(); });
    const std::set<ConfigurationService*> distinct = [&] {
        std::set<ConfigurationService*> result;
        for (const auto& service : seen)
            result.insert(service.get());
        return result;
    }();
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_NE(*distinct.begin(), nullptr);
    EXPECT_EQ(ConfigurationService::getInstance(), seen.front());
    EXPECT_TRUE(fs::exists(SettingsFile()));
}
