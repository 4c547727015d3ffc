#include "HostTestFixture.hpp"

#include "HostInterface/HostOperations.hpp"

#include <cstring>
#include <thread>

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
    ASSERT_EQ(host->Registry().Menus().size(), 1u);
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
