#include "HostTestFixture.hpp"

#include "HostInterface/HostOperations.hpp"

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
void Release(HostCommandParamList* list) {
    HostCommandParamsRelease(list);
}
} // namespace

using AddOnModuleTest = HostTest;

TEST_F(AddOnModuleTest, AModuleLoadedWithDlopenRegistersAndRunsItsHandlers) {
    std::string error;
    const auto results = host->StartAddOn(TINYADDON_MODULE_PATH, &error);
    ASSERT_TRUE(results.has_value()) << error;
    EXPECT_EQ(results->checkEnvironment, HostAddOnKind_Normal);
    EXPECT_EQ(results->registerInterface, NoError);
    EXPECT_EQ(results->initialize, NoError);
    EXPECT_STREQ(results->environment.addOnName, "Tiny");
    ASSERT_EQ(host->Registry().Menus().size(), 2u);
    // The host found the module's resources by its name: the menu's default text comes from them.
    EXPECT_EQ(host->Registry().Menus()[0].itemText, GS::UniString("Tiny item^10001"));
    EXPECT_EQ(host->Registry().KeepLoadedRequests(), std::vector<bool>{true});

    EXPECT_EQ(host->SelectMenu(32600), NoError);

    // A command posted from another thread runs the module's handler on the next turn of the main loop.
    static const char url[] = "https://example.test/texture";
    std::thread([] {
        HostCommandParamList* list = nullptr;
        ASSERT_EQ(HostCommandParamsNew(&list), NoError);
        HostCommandParam param;
        std::strcpy(param.name, "DownloadUrl");
        param.type = HostCommandParamType_Text;
        param.value = url;
        HostCommandParamsAppend(list, &param);
        // Posts carry the identity of the module's identifier resource; another one is refused.
        const HostAddOnIdentity identity{FourCharCode("TINY"), 1}, stranger{1, 1};
        EXPECT_EQ(HostCommandPostToMainLoop(&stranger, FourCharCode("TNY1"), 1, list, false, Release),
                  HostErr_Refused);
        EXPECT_EQ(HostCommandPostToMainLoop(&identity, FourCharCode("TNY1"), 1, list, false, Release),
                  NoError);
    }).join();
    EXPECT_EQ(host->RunMainLoop(), 1u);

    EXPECT_EQ(host->StopAddOn(), NoError);
    EXPECT_EQ(host->Outputs().Reports(),
              (std::vector<hostsim::ReportEntry>{{"menu 32600 item 1", false},
                                                 {"DownloadUrl=https://example.test/texture", false},
                                                 {"freed", false}}));
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
    EXPECT_TRUE(host->Faults().empty());
    // The module's handlers are gone with it.
    EXPECT_EQ(host->SelectMenu(32600), HostErr_NotFound);
}

TEST_F(AddOnModuleTest, AModuleThatCannotBeLoadedGivesTheReason) {
    std::string error;
    EXPECT_FALSE(host->StartAddOn(scratch.Path() / "missing.so", &error).has_value());
    EXPECT_NE(error.find("missing.so"), std::string::npos) << error;
    EXPECT_EQ(host->StopAddOn(), HostErr_NotFound);
}

TEST_F(AddOnModuleTest, AnAddOnThatDeclinesToRegisterIsNotInitialized) {
    host->Fail("HostMenuAdd", -11);
    const auto results = host->StartAddOn(TINYADDON_MODULE_PATH);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->registerInterface, -11);
    EXPECT_EQ(results->initialize, HostErr_MissingEntry);
    EXPECT_EQ(host->Calls().Count("HostKeepLoaded"), 0u);
    EXPECT_EQ(host->StopAddOn(), NoError);
}

// The host forgets what an unloaded module registered, so the next load registers anew and works as the
// first did, every time.
TEST_F(AddOnModuleTest, AModuleLoadedAgainRegistersAnewAndRunsItsHandlers) {
    for (int load = 1; load <= 3; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        std::string error;
        const auto results = host->StartAddOn(TINYADDON_MODULE_PATH, &error);
        ASSERT_TRUE(results.has_value()) << error;
        EXPECT_EQ(results->registerInterface, NoError);
        EXPECT_EQ(results->initialize, NoError);
        ASSERT_EQ(host->Registry().Menus().size(), 2u);
        EXPECT_EQ(host->Registry().Menus()[0].itemText, GS::UniString("Tiny item^10001"));
        EXPECT_EQ(host->Registry().DeclaredCommands().size(), 1u);
        EXPECT_EQ(host->SelectMenu(32600), NoError);
        EXPECT_EQ(host->StopAddOn(), NoError);
        EXPECT_TRUE(host->Registry().Menus().empty());
        EXPECT_TRUE(host->Registry().DeclaredCommands().empty());
        EXPECT_EQ(host->Registry().CommandHandler(FourCharCode("TNY1"), 1), nullptr);
    }
    EXPECT_EQ(host->Outputs().Reports().size(), 6u);
    EXPECT_TRUE(host->Faults().empty());
}

// A module is not unloaded while its code is on the stack: the unload asked for inside the dialog's modal
// loop is refused, naming what runs, and happens once the call that opened the dialog has returned.
TEST_F(AddOnModuleTest, AnUnloadWhileTheModulesCodeRunsWaitsUntilItHasReturned) {
    struct Case {
        const char* what;
        std::function<void(hostsim::SimulatedHost&)> enter;
        std::string running;
    };
    const Case cases[] = {
        {"a menu handler", [](hostsim::SimulatedHost& h) { EXPECT_EQ(h.SelectMenu(32602), NoError); },
         "the add-on's menu handler for 32602, with the modal loop of the dialog \"Tiny dialog\""},
        {"a posted command",
         [](hostsim::SimulatedHost& h) {
             HostCommandParamList* list = nullptr;
             ASSERT_EQ(HostCommandParamsNew(&list), NoError);
             HostCommandParam param;
             std::strcpy(param.name, "Show");
             param.type = HostCommandParamType_Text;
             param.value = "dialog";
             HostCommandParamsAppend(list, &param);
             const HostAddOnIdentity identity{FourCharCode("TINY"), 1};
             ASSERT_EQ(HostCommandPostToMainLoop(&identity, FourCharCode("TNY1"), 1, list, false, Release),
                       NoError);
             EXPECT_EQ(h.RunMainLoop(), 1u);
         },
         "the add-on's handler of command TNY1 1, with the modal loop of the dialog \"Tiny dialog\""},
    };
    // One host for each case; only one may exist at a time.
    host.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hostsim::ScratchFolder folder;
        hostsim::SimulatedHost h(folder.Path());
        ASSERT_TRUE(h.StartAddOn(TINYADDON_MODULE_PATH).has_value());
        std::vector<GSErrCode> heard;
        h.SetUnloadListener([&](GSErrCode result) { heard.push_back(result); });
        std::vector<GSErrCode> answers;
        std::string running;
        h.Windows().SetModalHook([&](Int32 windowId) {
            // Asked twice: each time refused, and the module stays until the call returns.
            answers.push_back(h.StopAddOn());
            answers.push_back(h.StopAddOn());
            running = h.RunningAddOnCode();
            EXPECT_TRUE(h.AddOnLoaded());
            EXPECT_TRUE(h.UnloadPending());
            h.Windows().RequestClose(windowId);
        });

        c.enter(h);

        EXPECT_EQ(answers, (std::vector<GSErrCode>{HostErr_Busy, HostErr_Busy}));
        EXPECT_EQ(running, c.running);
        EXPECT_FALSE(h.AddOnLoaded());
        EXPECT_FALSE(h.UnloadPending());
        EXPECT_EQ(h.RunningAddOnCode(), "");
        EXPECT_EQ(heard, std::vector<GSErrCode>{NoError});
        // The handler finished (its report after the loop) before FreeData ran.
        EXPECT_EQ(h.Outputs().Reports(),
                  (std::vector<hostsim::ReportEntry>{{"the dialog closed with 0", false}, {"freed", false}}));
        EXPECT_TRUE(h.Registry().Menus().empty());
        EXPECT_EQ(h.StopAddOn(), HostErr_NotFound);
        EXPECT_TRUE(h.Faults().empty());
        h.Windows().SetModalHook(nullptr);
    }
}

// Outside any call into the module the unload happens at once, and the listener (which only hears unloads
// that waited) stays silent.
TEST_F(AddOnModuleTest, AnUnloadWithNoCallRunningHappensAtOnce) {
    ASSERT_TRUE(host->StartAddOn(TINYADDON_MODULE_PATH).has_value());
    int heard = 0;
    host->SetUnloadListener([&](GSErrCode) { ++heard; });
    EXPECT_EQ(host->RunningAddOnCode(), "");
    EXPECT_EQ(host->StopAddOn(), NoError);
    EXPECT_FALSE(host->AddOnLoaded());
    EXPECT_EQ(heard, 0);
}
