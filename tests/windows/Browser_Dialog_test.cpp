/*
 * Tests BrowserDialog against the simulated window system and the fake browser. MakeDialog builds
 * the dialog from its resource and opens it on the import page. PageCalls makes the fake page
 * issue calls once it navigates. Each test then drives Show, which runs the host's modal loop
 * until the page calls close, the close box is used, the browser dies or the host's time limit
 * passes, and checks sizes, answers and reports.
 */
#include "Browser_Dialog.hpp"

#include "WindowTestFixture.hpp"

#include "Resources.hpp"

namespace {

using zorvane::ui::BrowserDialog;

const char* Page = "https://generator.veltrano.example/import-texture";

hostsim::PageValue String(const std::string& text) {
    // A string value for a page call. The two trailing fields are left at false and 0.
    return hostsim::PageValue{hostsim::PageValue::String, text, false, 0};
}

class DialogTest : public WindowTest {
protected:
    std::unique_ptr<BrowserDialog> MakeDialog() {
        // Both module arguments are the host's resource module. The number is the same dialog
        // resource that the window table lists for modal dialogs.
        auto dialog = std::make_unique<BrowserDialog>(HostResourceModule(), 32523, HostResourceModule());
        dialog->Open(GS::UniString(Page), 1244, 788, GS::UniString("Import"));
        return dialog;
    }
    // The page's script: once loaded, it makes these calls.
    void PageCalls(std::vector<std::pair<std::string, hostsim::PageValue>> calls) {
        // The calls are queued on every navigation, so a page that loads again would make them
        // again.
        browser->onNavigate = [this, calls](hostsim::PageId page, const std::string&) {
            for (const auto& [function, argument] : calls)
                browser->QueueCall(page, function, argument);
        };
    }
};

TEST_F(DialogTest, OpenTitlesLoadsAndRegistersButLeavesTheClientSizeToTheShowing) {
    auto dialog = MakeDialog();
    const Int32 id = dialog->GetId();
    EXPECT_EQ(Window(id).kind, HostWindowKind::ModalDialog);
    EXPECT_EQ(Window(id).title.ToUtf8(), "Import");
    // Open sets only the minimum size. Client and item still have the resource frame's sizes until
    // Show resizes them.
    EXPECT_EQ(MinSize(id), "1244x788");
    EXPECT_EQ(ClientSize(id), "1250x800");
    EXPECT_EQ(ItemSize(id), "1246x790");
    EXPECT_EQ(BrowserOf(id).url, Page);
    EXPECT_EQ(BrowserOf(id).objects.size(), 1u);
    EXPECT_FALSE(dialog->IsVisible());
}

TEST_F(DialogTest, ShowRunsTheModalLoopUntilThePageCallsClose) {
    auto dialog = MakeDialog();
    const Int32 id = dialog->GetId();
    std::vector<std::string> seenInside;
    Windows().SetModalHook([&](Int32 windowId) {
        seenInside.push_back(ClientSize(windowId) + " " + ItemSize(windowId) + " " +
                             (dialog->IsVisible() ? "visible" : "hidden"));
        if (seenInside.size() == 1) {
            browser->QueueCall(browser->PageShowing(Page), "getVersionInfo");
            browser->QueueCall(browser->PageShowing(Page), "close");
        }
    });
    EXPECT_TRUE(dialog->Show());
    EXPECT_FALSE(dialog->IsVisible());
    EXPECT_FALSE(Window(id).visible);
    ASSERT_FALSE(seenInside.empty());
    // Inside the loop the client has the opened size, 1244x788, and the browser item is four
    // smaller each way: 1240x784. One entry means the queued close ended the loop before the hook
    // ran again.
    EXPECT_EQ(seenInside, (std::vector<std::string>{"1244x788 1240x784 visible"}));
    ASSERT_EQ(browser->answers.size(), 2u);
    // Answers come in call order: getVersionInfo gives the version string, and close gives
    // undefined.
    EXPECT_EQ(browser->answers[0].answer, String("v2.2.2"));
    EXPECT_EQ(browser->answers[1].answer.kind, hostsim::PageValue::Undefined);
    EXPECT_TRUE(Windows().ModalStack().empty());
}

TEST_F(DialogTest, CloseAnswersTrueEvenOutsideTheModalLoop) {
    auto dialog = MakeDialog();
    // Close reports true even though Show never started a loop.
    EXPECT_TRUE(dialog->Close());
    EXPECT_FALSE(dialog->IsVisible());
}

TEST_F(DialogTest, NavigateLoadsTheAddressWithItsSuffixAndRegistersANewObject) {
    auto dialog = MakeDialog();
    const Int32 id = dialog->GetId();
    const GS::UniString suffix("#top");
    // The suffix is appended to the address as given, so Page plus "#top" is loaded.
    dialog->Navigate(GS::UniString(Page), &suffix);
    EXPECT_EQ(BrowserOf(id).url, std::string(Page) + "#top");
    EXPECT_EQ(BrowserOf(id).reloads, 1);
    ASSERT_EQ(BrowserOf(id).objects.size(), 2u);
    // Each navigation registers a fresh object, unlike the palette, which keeps its one object.
    EXPECT_NE(BrowserOf(id).objects[0].Get(), BrowserOf(id).objects[1].Get());
}

TEST_F(DialogTest, TheCloseBoxEndsTheModalLoop) {
    auto dialog = MakeDialog();
    const Int32 id = dialog->GetId();
    Windows().SetModalHook([&](Int32 windowId) { Windows().RequestClose(windowId); });
    EXPECT_TRUE(dialog->Show());
    EXPECT_FALSE(Window(id).inModalLoop);
}

TEST_F(DialogTest, TheUsersFrameChangeResizesTheBrowserItemWithoutBrackets) {
    auto dialog = MakeDialog();
    const Int32 id = dialog->GetId();
    Windows().SetModalHook([&](Int32 windowId) {
        Windows().UserResize(windowId, 10, 20);
        Windows().RequestClose(windowId);
    });
    dialog->Show();
    // The item grows by the frame change directly: 1240+10=1250 and 784+20=804. No MoveResizeItems
    // bracketing calls are made.
    EXPECT_EQ(ItemSize(id), "1250x804");
    EXPECT_EQ(host.Calls().Count("HostWindowMoveResizeItems"), 0u);
}

TEST_F(DialogTest, ThePagesResizeSetsTheSizesItAsksFor) {
    auto dialog = MakeDialog();
    const Int32 id = dialog->GetId();
    // The resize argument is JSON text with x and y. It sets client and minimum to 800x600 and the
    // item to 4 less, 796x596. The page gets a Bool true back.
    PageCalls({{"resize", String(R"({"x":800,"y":600})")}, {"close", {}}});
    dialog->Show();
    EXPECT_EQ(ClientSize(id) + " " + ItemSize(id) + " " + MinSize(id), "800x600 796x596 800x600");
    EXPECT_EQ(browser->answers.at(0).answer.kind, hostsim::PageValue::Bool);
    EXPECT_TRUE(browser->answers.at(0).answer.flag);
}

TEST_F(DialogTest, ABrowserThatDiesEndsTheModalLoopWithAReport) {
    auto dialog = MakeDialog();
    // A browser that dies inside the loop still lets Show return true. It leaves one report, and
    // the host drops the browser.
    Windows().SetModalHook([&](Int32) { browser->dead = true; });
    EXPECT_TRUE(dialog->Show());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "The browser failed: the fake browser died");
    EXPECT_FALSE(Windows().HasBrowser());
}

TEST_F(DialogTest, AModalDialogStillOpenAtTheTimeLimitIsClosedByTheHost) {
    auto dialog = MakeDialog();
    // The hook does nothing, so only the 50 ms limit ends the loop. Show still returns true, and
    // the report names the dialog's title.
    Windows().SetModalTimeLimit(std::chrono::milliseconds(50));
    Windows().SetModalHook([](Int32) {});
    EXPECT_TRUE(dialog->Show());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0],
              "The dialog \"Import\" stayed open past the host's time limit: the host closed it.");
}

TEST_F(DialogTest, ACallAfterTheDialogClosedFindsNothingToRun) {
    auto dialog = MakeDialog();
    PageCalls({{"close", {}}});
    dialog->Show();
    const auto page = browser->PageShowing(Page);
    // The page outlives the destroyed dialog. Its late calls are pumped, but only the earlier
    // close was ever answered, and the host records no fault.
    dialog.reset();
    browser->QueueCall(page, "setWindowTitle", String("late"));
    browser->QueueCall(page, "resize", String("{}"));
    Windows().Pump(std::chrono::milliseconds(0));
    EXPECT_EQ(browser->answers.size(), 1u);
    EXPECT_TRUE(host.Faults().empty());
}

} // namespace
