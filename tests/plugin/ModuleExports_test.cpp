// The add-on as the host loads it: the built module through dlopen, its two exports, the start-up
// callbacks and the unload.

#include "PluginTestSupport.hpp"

#include "Srv_ConfigurationService.hpp"
#include "hostsim/HostTestFixture.hpp"
#include "standin/StandinService.hpp"
#include "testing/Port443Binding.hpp"
#include "upkeep/ProjectInfoService.hpp"
#include "json/JsonFunctions.hpp"

#include "HostInterface/HostErrors.hpp"
#include "InputOutput/FileSystem.hpp"

#include "RS/ResourceModule.hpp"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZV_UNDER_SANITIZER 1
#endif
#endif
#ifndef ZV_UNDER_SANITIZER
#define ZV_UNDER_SANITIZER 0
#endif
#if ZV_UNDER_SANITIZER
// From the sanitizer runtime (its header is not always installed): the bytes of heap blocks in use.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace fs = std::filesystem;

namespace {

using plugintest::RegistrationCalls;
using plugintest::ThreadCount;
using plugintest::ThreadCountSettlingAt;

const std::vector<std::string> registerInterfaceCalls = {
    "HostMenuAdd 32501 32527 0 0", "HostMenuAdd 32502 32528 0 0", "HostMenuAdd 32503 32529 0 0",
    "HostMenuAdd 32504 32530 0 0", "HostMenuAdd 32505 32531 0 0", "HostMenuAdd 32512 32533 0 0",
    "HostCommandDeclare ZV01 1",   "HostCommandDeclare ZV02 1",
};
const std::vector<std::string> handlerCalls = {
    "HostMenuSetHandler 32501", "HostMenuSetHandler 32502",       "HostMenuSetHandler 32503",
    "HostMenuSetHandler 32504", "HostMenuSetHandler 32505",       "HostMenuSetHandler 32512",
    "HostWatchSelection",       "HostWatchProjectEvents 0x80017",
};
// The menu texts of "nl-BE", the consent check mark and the request to stay loaded.
std::vector<std::string> MenuCalls(int consentFlags) {
    return {"HostMenuItemRetitle 32501 1 Maak een textuur",
            "HostMenuItemRetitle 32512 1 Toestemming data delen",
            "HostMenuItemRetitle 32502 1 Importeer een textuur",
            "HostMenuItemRetitle 32503 1 Duurzame alternatieven en prijsinfo",
            "HostMenuItemRetitle 32505 1 Valideer uw texturen",
            "HostMenuItemRetitle 32504 1 Instellingen",
            "HostMenuItemReadFlags 32512 1",
            "HostMenuItemWriteFlags 32512 1 " + std::to_string(consentFlags),
            "HostKeepLoaded true"};
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The symbols a module file makes visible, one per line, as nm lists them.
std::vector<std::string> DefinedDynamicSymbols(const std::string& module) {
    const std::string command =
        std::string(NM_PATH) + " -D --defined-only --format=just-symbols '" + module + "'";
    std::vector<std::string> symbols;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return symbols;
    std::array<char, 512> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
        std::string symbol(line.data());
        while (!symbol.empty() && (symbol.back() == '\n' || symbol.back() == '\r'))
            symbol.pop_back();
        symbols.push_back(symbol);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return symbols;
}

class ModuleBoundaryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ModuleBoundaryTest, OnlyTheTwoEntryPointsLeaveTheModule) {
    EXPECT_EQ(DefinedDynamicSymbols(GetParam()),
              (std::vector<std::string>{"GetExportedFuncAddrs", "SetImportedFuncAddrs"}));
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, ModuleBoundaryTest,
                         ::testing::Values(VELTRANO_MODULE_PATH, VELTRANO_TESTING_MODULE_PATH));

// A simulated host that loads the built module.
class ModuleStartTest : public HostTest {
protected:
    void TearDown() override {
        host->StopAddOn();
        EXPECT_EQ(host->Faults(), std::vector<std::string>{});
    }

    hostsim::StartupResults Start(const char* module = VELTRANO_MODULE_PATH) {
        std::string error;
        const auto results = host->StartAddOn(module, &error);
        if (!results)
            ADD_FAILURE() << error;
        return results.value_or(hostsim::StartupResults{});
    }

    fs::path SettingsFile() const {
        return host->SpecialLocationRoot(IO::FileSystem::UserSettings) / "Veltrano" / "Archicad" /
               "settingsv11.json";
    }

    std::string Debug() const { return host->Outputs().DebugText(); }

    // Shows the window the menu opens and tells its title and size: the dialog, closed from its modal loop,
    // or else the palette, which stays.
    std::string WindowOfMenu(Int16 menu) {
        std::string seen = "no window";
        host->Windows().SetModalHook([&](Int32 windowId) {
            const auto* window = host->Windows().Find(windowId);
            seen = window->title.ToUtf8() + " " + std::to_string(window->width) + "x" +
                   std::to_string(window->height);
            host->Windows().RequestClose(windowId);
        });
        EXPECT_EQ(host->SelectMenu(menu), NoError);
        host->Windows().SetModalHook(nullptr);
        for (Int32 id : host->Windows().WindowIds()) {
            const auto* window = host->Windows().Find(id);
            if (seen == "no window" && window->kind == HostWindowKind::Palette)
                seen = window->title.ToUtf8() + " " + std::to_string(window->width) + "x" +
                       std::to_string(window->height) + " palette";
        }
        return seen;
    }
};

TEST_F(ModuleStartTest, AFirstStartRegistersEverythingInOrderAndWritesTheSettings) {
    ASSERT_FALSE(fs::exists(SettingsFile()));
    const auto results = Start();
    EXPECT_EQ(results.checkEnvironment, HostAddOnKind_Normal);
    EXPECT_STREQ(results.environment.addOnName, "Veltrano");
    EXPECT_STREQ(results.environment.addOnDescription, "v2.2.2");
    EXPECT_EQ(results.registerInterface, NoError);
    EXPECT_EQ(results.initialize, NoError);
    EXPECT_EQ(RegistrationCalls(host->Calls()),
              Concat({registerInterfaceCalls,
                      handlerCalls,
                      {"HostCommandSetHandler ZV01 1", "HostCommandSetHandler ZV02 1"},
                      MenuCalls(0)}));

    // The settings file now exists, holding the defaults.
    ASSERT_TRUE(fs::exists(SettingsFile()));
    std::ostringstream settings;
    settings << std::ifstream(SettingsFile()).rdbuf();
    EXPECT_EQ(settings.str(), zorvane::json::ToJsonString(
                                  zorvane::services::ConfigurationService::getDefaultConfiguration(), true)
                                  .ToCStr(GS::CC_UTF8));

    // The host shows the menus with the language's texts, each with its handler, under the brand word.
    std::vector<std::string> menus;
    for (const auto& menu : host->Registry().Menus())
        menus.push_back(std::to_string(menu.menuResId) + " " + menu.itemText.ToUtf8() + " " +
                        (menu.handler != nullptr ? "handled" : "unhandled"));
    EXPECT_EQ(menus, (std::vector<std::string>{
                         "32501 Maak een textuur handled", "32502 Importeer een textuur handled",
                         "32503 Duurzame alternatieven en prijsinfo handled", "32504 Instellingen handled",
                         "32505 Valideer uw texturen handled", "32512 Toestemming data delen handled"}));
    EXPECT_NE(host->Registry().CommandHandler(FourCharCode("ZV01"), 1), nullptr);
    EXPECT_NE(host->Registry().CommandHandler(FourCharCode("ZV02"), 1), nullptr);
    EXPECT_EQ(host->Registry().ProjectEventMask(), 0x80017u);
    EXPECT_EQ(host->Registry().KeepLoadedRequests(), std::vector<bool>{true});
}

class ConsentAtStartTest : public ModuleStartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConsentAtStartTest, TheConsentOfTheOpenProjectSetsTheCheckMark) {
    const bool consent = GetParam();
    veltrano::services::ProjectInfoService::GetInstance()->SetConsent(consent);
    EXPECT_EQ(Start().initialize, NoError);
    const auto calls = RegistrationCalls(host->Calls());
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "HostMenuItemWriteFlags 32512 1 " + std::to_string(consent ? 2 : 0));
    EXPECT_EQ(host->Registry().Menu(32512)->itemFlags, consent ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Consent, ConsentAtStartTest, ::testing::Bool());

// The windows the menus open were registered with their default titles and size, whatever the menus'
// language.
TEST_F(ModuleStartTest, TheMenusOpenTheRegisteredWindows) {
    ASSERT_EQ(Start().initialize, NoError);
    EXPECT_EQ(WindowOfMenu(32502), "Import 1244x788");
    EXPECT_EQ(WindowOfMenu(32504), "Config 1244x788");
    EXPECT_EQ(WindowOfMenu(32512), "ShareData 1244x788");
    EXPECT_EQ(WindowOfMenu(32505), "Update 1244x788 palette");
}

// The language's titles reach the windows alive when the menus are localized again (after the Config
// window); a window made later opens with its registered default title.
TEST_F(ModuleStartTest, LocalizingRetitlesOnlyTheLiveWindows) {
    ASSERT_EQ(Start().initialize, NoError);
    EXPECT_EQ(WindowOfMenu(32505), "Update 1244x788 palette");
    const std::size_t mark = host->Calls().Calls().size();
    EXPECT_EQ(WindowOfMenu(32504), "Config 1244x788");
    EXPECT_EQ(plugintest::ArgumentsSince(host->Calls(), mark, "HostMenuItemRetitle").size(), 6u);
    EXPECT_EQ(WindowOfMenu(32502), "Import 1244x788");
    EXPECT_EQ(WindowOfMenu(32512), "ShareData 1244x788");
    EXPECT_NE(host->Windows().FindByTitle(GS::UniString("Texturen controleren")), nullptr);
}

struct RegisterFailureRow {
    const char* operation;
    const char* arguments;
    GSErrCode result;
    std::vector<std::string> calls;
    bool reported;
};

class RegisterFailureTest : public ModuleStartTest,
                            public ::testing::WithParamInterface<RegisterFailureRow> {};

TEST_P(RegisterFailureTest, TheConsentMenuAndTheCommandsMustRegister) {
    const auto& row = GetParam();
    host->Fail(row.operation, HostErr_Refused, std::string(row.arguments));
    const auto results = Start();
    EXPECT_EQ(results.registerInterface, row.result);
    if (row.result != NoError) {
        EXPECT_EQ(RegistrationCalls(host->Calls()), row.calls);
    }
    EXPECT_EQ(Debug().find("failed to register menu ") != std::string::npos, row.reported) << Debug();
}

INSTANTIATE_TEST_SUITE_P(
    Registration, RegisterFailureTest,
    ::testing::Values(
        // One of the five command menus missing is not reported.
        RegisterFailureRow{"HostMenuAdd", "32501 32527 0 0", NoError, {}, false},
        RegisterFailureRow{"HostMenuAdd", "32505 32531 0 0", NoError, {}, false},
        RegisterFailureRow{"HostMenuAdd",
                           "32512 32533 0 0",
                           -7003,
                           {registerInterfaceCalls.begin(), registerInterfaceCalls.begin() + 6},
                           true},
        RegisterFailureRow{"HostCommandDeclare",
                           "ZV01 1",
                           -7003,
                           {registerInterfaceCalls.begin(), registerInterfaceCalls.begin() + 7},
                           true},
        RegisterFailureRow{"HostCommandDeclare", "ZV02 1", -7003, registerInterfaceCalls, true}));

TEST_F(ModuleStartTest, WithoutTheDownloadHandlerTheTriggerHandlerIsNotInstalledAndTheRestGoesOn) {
    host->Fail("HostCommandSetHandler", HostErr_AlreadyExists, std::string("ZV01 1"));
    const auto results = Start();
    EXPECT_EQ(results.initialize, HostErr_AlreadyExists);
    EXPECT_EQ(RegistrationCalls(host->Calls()),
              Concat({registerInterfaceCalls, handlerCalls, {"HostCommandSetHandler ZV01 1"}, MenuCalls(0)}));
    EXPECT_EQ(host->Registry().CommandHandler(FourCharCode("ZV02"), 1), nullptr);
    EXPECT_EQ(WindowOfMenu(32502), "Import 1244x788");
}

TEST_F(ModuleStartTest, TheTriggerHandlersFailureIsTheResult) {
    host->Fail("HostCommandSetHandler", HostErr_BadParameter, std::string("ZV02 1"));
    EXPECT_EQ(Start().initialize, HostErr_BadParameter);
    EXPECT_EQ(RegistrationCalls(host->Calls()),
              Concat({registerInterfaceCalls,
                      handlerCalls,
                      {"HostCommandSetHandler ZV01 1", "HostCommandSetHandler ZV02 1"},
                      MenuCalls(0)}));
}

TEST_F(ModuleStartTest, WithoutProjectEventsNothingAfterTheSelectionWatchIsDone) {
    host->Fail("HostWatchProjectEvents", HostErr_Refused);
    EXPECT_EQ(Start().initialize, -7003);
    EXPECT_EQ(RegistrationCalls(host->Calls()), Concat({registerInterfaceCalls, handlerCalls}));
    EXPECT_NE(Debug().find("failed to register menu handler "), std::string::npos) << Debug();
    // No window was registered: the menu that shows one opens nothing.
    EXPECT_EQ(WindowOfMenu(32502), "no window");
    EXPECT_TRUE(host->Windows().WindowIds().empty());
}

// A file where the settings folder must go: the folder cannot be made.
TEST_F(ModuleStartTest, InitializeEndsWithTheFolderErrorWhenTheSettingsFolderCannotBeMade) {
    std::ofstream(host->SpecialLocationRoot(IO::FileSystem::UserSettings) / "Veltrano") << "in the way";
    const auto results = Start();
    EXPECT_EQ(results.registerInterface, NoError);
    EXPECT_EQ(results.initialize, -7003);
    // Nothing was registered after the failed start of the settings.
    EXPECT_EQ(RegistrationCalls(host->Calls()), registerInterfaceCalls);
}

// A host that offers no settings folder at all leaves the add-on on its built-in defaults.
TEST_F(ModuleStartTest, WithoutASettingsFolderTheDefaultsServe) {
    host->SetSpecialLocationAvailable(IO::FileSystem::UserSettings, false);
    EXPECT_EQ(Start().initialize, NoError);
    EXPECT_EQ(RegistrationCalls(host->Calls()),
              Concat({registerInterfaceCalls,
                      handlerCalls,
                      {"HostCommandSetHandler ZV01 1", "HostCommandSetHandler ZV02 1"},
                      MenuCalls(0)}));
    EXPECT_FALSE(fs::exists(SettingsFile()));
}

// The module's image cache, from which the host draws its icons, is there exactly while it is loaded.
TEST_F(ModuleStartTest, TheImageCacheLivesWithTheModule) {
    ASSERT_EQ(Start().initialize, NoError);
    const GSResModule module = RSFindModule("VeltranoAddOn");
    ASSERT_NE(module, InvalidResModule);
    EXPECT_TRUE(RSHasModuleImageCache(module));
    EXPECT_EQ(host->StopAddOn(), NoError);
    EXPECT_FALSE(RSHasModuleImageCache(module));
}

// Unloading frees the add-on's data and ends every thread it started.
class ModuleUnloadThreaded : public ModuleStartTest {};

TEST_F(ModuleUnloadThreaded, UnloadingWithoutThreadsCallsFreeData) {
    const int before = plugintest::BaselineThreadCount();
    ASSERT_EQ(Start().initialize, NoError);
    EXPECT_EQ(host->StopAddOn(), NoError);
    EXPECT_EQ(ThreadCountSettlingAt(before), before);
    // The module's handlers are gone with it.
    EXPECT_EQ(host->SelectMenu(32502), HostErr_NotFound);
}

namespace {
std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The memory this process holds, in KiB: its resident memory, or under a sanitizer (whose shadow memory and
// quarantine grow with every module mapped and every block freed, leak or not) the heap blocks in use.
long ResidentKiB() {
#if ZV_UNDER_SANITIZER
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
#endif
}
} // namespace

// Loaded and unloaded fifty times in one host, the add-on starts each time as the first time (its menus
// registered anew) and leaves nothing behind: descriptors and threads as before, memory within a few MiB.
TEST_F(ModuleUnloadThreaded, FiftyLoadsAndUnloadsInOneHostLeaveNothingBehind) {
    ::setenv("ZV_TEST_HOST_ADDRESSES", "*.veltrano.example=127.0.0.2", 1);
    constexpr int cycles = 50;
    // What the first cycle leaves is the host's and the libraries' own (caches, lazily made tables); the
    // growth counts from there.
    const int threadsBefore = plugintest::BaselineThreadCount();
    const std::size_t descriptorsBefore = OpenDescriptorCount();
    long residentAfterFirst = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const hostsim::StartupResults results = Start(VELTRANO_TESTING_MODULE_PATH);
        ASSERT_EQ(results.registerInterface, NoError);
        ASSERT_EQ(results.initialize, NoError);
        ASSERT_EQ(host->Registry().Menus().size(), 6u);
        // The textures menu starts the add-on's threads: the timer and the relay.
        EXPECT_EQ(host->SelectMenu(32501), NoError);
        ASSERT_EQ(host->StopAddOn(), NoError);
        ASSERT_EQ(ThreadCountSettlingAt(threadsBefore), threadsBefore);
        ASSERT_EQ(OpenDescriptorCount(), descriptorsBefore);
        if (cycle == 1)
            residentAfterFirst = ResidentKiB();
    }
    const long growthKiB = ResidentKiB() - residentAfterFirst;
    RecordProperty("ResidentGrowthKiB", std::to_string(growthKiB));
    EXPECT_LE(growthKiB, 4 * 1024) << "resident memory grew by " << growthKiB << " KiB in " << cycles - 1
                                   << " cycles";
    ::unsetenv("ZV_TEST_HOST_ADDRESSES");
}

// The textures menu starts the surface-check timer and the relay; the relay's host refuses at once, the
// timer waits for its next tick.
TEST_F(ModuleUnloadThreaded, UnloadingWhileTheTimerWaitsEndsItsThread) {
    ::setenv("ZV_TEST_HOST_ADDRESSES", "*.veltrano.example=127.0.0.2", 1);
    const int before = plugintest::BaselineThreadCount();
    ASSERT_EQ(Start(VELTRANO_TESTING_MODULE_PATH).initialize, NoError);
    EXPECT_EQ(host->SelectMenu(32501), NoError);
    EXPECT_GT(ThreadCount(), before);
    EXPECT_EQ(host->StopAddOn(), NoError);
    EXPECT_EQ(ThreadCountSettlingAt(before), before);
    ::unsetenv("ZV_TEST_HOST_ADDRESSES");
}

// A relay that takes the connection and never answers: the relay thread waits in its handshake.
class ModuleUnloadThreadedPort443 : public ModuleStartTest {};

TEST_F(ModuleUnloadThreadedPort443, UnloadingWhileTheRelayWaitsEndsItsThread) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(443);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto bindListener = [&] {
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(listener);
            throw boost::system::system_error(error, boost::system::system_category(), "bind 127.0.0.1:443");
        }
    };
    ZV_BIND_PORT_443(bindListener());
    ASSERT_EQ(::listen(listener, 4), 0);
    ::setenv("ZV_TEST_HOST_ADDRESSES", "*.veltrano.example=127.0.0.1", 1);

    const int before = plugintest::BaselineThreadCount();
    ASSERT_EQ(Start(VELTRANO_TESTING_MODULE_PATH).initialize, NoError);
    EXPECT_EQ(host->SelectMenu(32501), NoError);
    // The relay has connected once the connection waits in the listener's queue.
    const int accepted = ::accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    EXPECT_GT(ThreadCount(), before);
    EXPECT_EQ(host->StopAddOn(), NoError);
    EXPECT_EQ(ThreadCountSettlingAt(before), before);

    ::unsetenv("ZV_TEST_HOST_ADDRESSES");
    if (accepted >= 0)
        ::close(accepted);
    ::close(listener);
}

// The texture generator's page as the relay's registration opens it, through the module against the
// stand-in's relay on 127.0.0.1:443, with a relay address in the settings that may break the page address.
struct RelayAddressRow {
    const char* name;
    const char* relayUrl;
    bool opened;
};

class PageAddressThreadedPort443 : public ModuleStartTest,
                                   public ::testing::WithParamInterface<RelayAddressRow> {
protected:
    void SetUp() override {
        standin::StandinSettings settings;
        settings.caFile = scratch.Path() / "test-root.pem";
        ZV_BIND_PORT_443(service = std::make_unique<standin::StandinService>(settings, nullptr));
        ::setenv("ZV_TEST_ROOT_CERTIFICATES", settings.caFile.c_str(), 1);
        ::setenv("ZV_TEST_HOST_ADDRESSES", "*.veltrano.example=127.0.0.1", 1);
    }
    void TearDown() override {
        host->StopAddOn();
        ::unsetenv("ZV_TEST_ROOT_CERTIFICATES");
        ::unsetenv("ZV_TEST_HOST_ADDRESSES");
        service.reset();
        ModuleStartTest::TearDown();
    }

    // The default settings with another relay address, as the module reads them at its start.
    void WriteSettings(const char* relayUrl) {
        auto configuration = zorvane::services::ConfigurationService::getDefaultConfiguration();
        configuration.relayUrl.Set(GS::UniString(relayUrl, GS::CC_UTF8));
        configuration.websocketUrl.Set(GS::UniString("localhost"));
        fs::create_directories(SettingsFile().parent_path());
        std::ofstream(SettingsFile()) << zorvane::json::ToJsonString(configuration, true).ToCStr(GS::CC_UTF8);
    }

    static bool Eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    std::unique_ptr<standin::StandinService> service;
};

TEST_P(PageAddressThreadedPort443, ARelayAddressThatWouldBreakThePageAddressOpensNothing) {
    WriteSettings(GetParam().relayUrl);
    ASSERT_EQ(Start(VELTRANO_TESTING_MODULE_PATH).initialize, NoError);
    EXPECT_EQ(host->SelectMenu(32501), NoError);
    ASSERT_TRUE(Eventually([&] { return !service->Relay().Record().appIds.empty(); }));
    const std::string appId = service->Relay().Record().appIds.at(0);
    if (GetParam().opened) {
        ASSERT_TRUE(Eventually([&] { return !host->Outputs().ShellOpens().empty(); }));
        EXPECT_EQ(host->Outputs().ShellOpens(),
                  (std::vector<hostsim::ShellOpen>{
                      {"Open", "https://www.veltrano.example/nl-be/textuurgenerator/gevelstenen?start=1"
                               "&guid=3f8a52c1d7e94b06a1c5e28d9b704f6e&download=" +
                                   std::string(GetParam().relayUrl) + appId +
                                   "/?download&PluginVersion=A28.win.v2.2.2"}}));
    } else {
        ASSERT_TRUE(Eventually([&] { return Debug().find("page not opened") != std::string::npos; }))
            << Debug();
        EXPECT_EQ(host->Outputs().ShellOpens(), std::vector<hostsim::ShellOpen>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    RelayAddresses, PageAddressThreadedPort443,
    ::testing::Values(RelayAddressRow{"Plain", "https://relay.veltrano.example/VLTRelay/", true},
                      RelayAddressRow{"Space", "https://relay.veltrano.example/VLT Relay/", false},
                      RelayAddressRow{"Quote", "https://relay.veltrano.example/VLT\"Relay/", false},
                      RelayAddressRow{"Hash", "https://relay.veltrano.example/VLTRelay#/", false},
                      RelayAddressRow{"Ampersand", "https://relay.veltrano.example/VLTRelay/?a&b=", false},
                      RelayAddressRow{"AngleBracket", "https://relay.veltrano.example/<VLTRelay>/", false},
                      RelayAddressRow{"LineBreak", "https://relay.veltrano.example/VLT\nRelay/", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
