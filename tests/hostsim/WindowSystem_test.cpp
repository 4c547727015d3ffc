/*
 * Tests the host's window system against a fake browser engine that shares its State with the
 * test, so a test can queue page calls, mark pages stuck, crashed or moved, kill the engine, and
 * read back the answers the host sent. The fixture's three callbacks collect reports and faults
 * and count the third callback's runs, which the tests then compare with exact text. Most tests
 * follow one order: create a window, load a page into its browser item, register an object, pump
 * once so the engine navigates and installs the object, then queue calls and pump again to have
 * them taken and answered.
 */
#include "hostsim/browser/WindowSystem.hpp"

#include "fakes/FakeBrowserEngine.hpp"

#include <gtest/gtest.h>

namespace {

using hostsim::PageValue;
using hostsim::WindowSystem;

class WindowSystemTest : public ::testing::Test {
protected:
    // The fake engine gets the same State pointer the tests hold. The body runs after every
    // member, including the later-declared browser, is built, so the pointer is never empty here.
    WindowSystemTest() { windows.UseBrowser(std::make_unique<zvtest::FakeBrowserEngine>(browser)); }

    // Item 1 is the browser item (300 by 200) and item 2 is of type 1, not a browser, so tests use
    // item 2 wherever a non-browser item must be refused. A failed Create is only an EXPECT, so
    // the test goes on with id 0.
    Int32 MakeWindow(HostWindowKind kind) {
        const HostWindowItem items[] = {{1, HostBrowserItemType, 300, 200}, {2, 1, 10, 10}};
        HostWindowSetup setup;
        setup.kind = kind;
        setup.title = GS::UniString("Search");
        setup.width = 304;
        setup.height = 204;
        setup.items = items;
        setup.itemCount = 2;
        Int32 id = 0;
        EXPECT_EQ(windows.Create(setup, &id), NoError);
        return id;
    }
    // The answer is copied into a std::string that the get lambda captures by value, so the object
    // stays usable after the caller's char pointer is gone. fail always throws, which lets a test
    // see an exception escaping a page function.
    GS::Ref<JS::Object> Object(const char* answer) {
        GS::Ref<JS::Object> object(new JS::Object(GS::UniString("ACAPI")));
        const std::string text = answer;
        object->AddItem(
            GS::Ref<JS::Function>(new JS::Function(GS::UniString("get"), [text](GS::Ref<JS::Base>) {
                return GS::Ref<JS::Base>(new JS::Value(GS::UniString(text)));
            })));
        object->AddItem(GS::Ref<JS::Function>(
            new JS::Function(GS::UniString("fail"), [](GS::Ref<JS::Base>) -> GS::Ref<JS::Base> {
                throw std::runtime_error("escaped");
            })));
        return object;
    }

    // Texts from the first callback: delivery problems the user is told of, compared exactly and
    // in order by the tests.
    std::vector<std::string> reports;
    // Texts from the second callback, such as an exception escaping a page function.
    std::vector<std::string> faults;
    // Counts runs of the third callback; the modal test expects at least one per modal turn, three
    // in all.
    int postedRuns = 0;
    WindowSystem windows{[this](const std::string& text) { reports.push_back(text); },
                         [this](const std::string& text) { faults.push_back(text); },
                         [this] { ++postedRuns; }};
    std::shared_ptr<zvtest::FakeBrowserEngine::State> browser =
        std::make_shared<zvtest::FakeBrowserEngine::State>();
};

// Window 99 was never created, item 7 does not exist, item 2 is no browser, and the last refusals
// involve a modal dialog or a palette where the operation takes the other kind. The two queries
// after them show that the refused calls changed nothing.
TEST_F(WindowSystemTest, OperationsOnUnknownWindowsItemsOrTheWrongKindAreRefused) {
    const Int32 dialog = MakeWindow(HostWindowKind::ModalDialog);
    Int32 width = 0, height = 0, response = 0;
    bool visible = false;
    EXPECT_EQ(windows.SetTitle(99, GS::UniString("x")), HostErr_BadParameter);
    EXPECT_EQ(windows.ItemSetSize(dialog, 7, 1, 1), HostErr_BadParameter);
    EXPECT_EQ(windows.BrowserLoad(dialog, 2, GS::UniString("https://a.example/")), HostErr_BadParameter);
    EXPECT_EQ(windows.SetVisible(dialog, true, 0), HostErr_BadParameter);
    EXPECT_EQ(windows.MoveResizeItems(dialog, false), HostErr_BadParameter);
    EXPECT_EQ(windows.RunModal(MakeWindow(HostWindowKind::Palette), &response), HostErr_BadParameter);
    EXPECT_EQ(windows.GetClientSize(dialog, &width, &height), NoError);
    // Width and height are packed into one number for a single check: 304 * 1000 + 204 = 304204,
    // the size given in MakeWindow's setup.
    EXPECT_EQ(width * 1000 + height, 304204);
    EXPECT_EQ(windows.IsVisible(dialog, &visible), NoError);
    EXPECT_FALSE(visible);
}

// Load, reload and registration all happen before any pump, so one pump must produce a single
// navigation, with the object already installed once when it happens.
TEST_F(WindowSystemTest, AnObjectRegisteredAfterTheLoadIsInTheFirstDocumentAndTheLoadsCoalesce) {
    const Int32 id = MakeWindow(HostWindowKind::Palette);
    windows.BrowserLoad(id, 1, GS::UniString("https://a.example/page"));
    windows.BrowserReload(id, 1);
    windows.BrowserRegisterObject(id, 1, Object("one"));
    std::vector<int> installsAtNavigation;
    // The hook is set after the calls but before the pump, so it only sees navigations the pump
    // itself makes.
    browser->onNavigate = [&](hostsim::PageId page, const std::string&) {
        installsAtNavigation.push_back(browser->pages[page].installs);
    };
    windows.Pump(std::chrono::milliseconds(0));
    EXPECT_EQ(installsAtNavigation, (std::vector<int>{1}));
    EXPECT_EQ(browser->pages[1].objects.at("ACAPI"), (std::vector<std::string>{"get", "fail"}));
    // The page takes the browser item's size, 300 * 1000 + 200 = 300200, not the window's 304 by
    // 204.
    EXPECT_EQ(browser->pages[1].width * 1000 + browser->pages[1].height, 300200);
}

// The second registration replaces the first, so get answers "new". fail's exception becomes a
// fault and an Undefined answer, while a name the object lacks gives a report instead.
TEST_F(WindowSystemTest, CallsRunTheLastRegisteredObjectsFunctionAndAnEscapingExceptionIsAFault) {
    const Int32 id = MakeWindow(HostWindowKind::Palette);
    windows.BrowserLoad(id, 1, GS::UniString("https://a.example/page"));
    windows.BrowserRegisterObject(id, 1, Object("old"));
    windows.BrowserRegisterObject(id, 1, Object("new"));
    windows.Pump(std::chrono::milliseconds(0));
    browser->QueueCall(1, "get");
    browser->QueueCall(1, "fail");
    browser->QueueCall(1, "unknown");
    // Pump returns how many calls it took: three here.
    EXPECT_EQ(windows.Pump(std::chrono::milliseconds(0)), 3u);
    // Every call is answered, one naming a function the object does not have with "no value" and a report.
    ASSERT_EQ(browser->answers.size(), 3u);
    EXPECT_EQ(browser->answers[0].answer, (PageValue{PageValue::String, "new", false, 0}));
    EXPECT_EQ(browser->answers[1].answer.kind, PageValue::Undefined);
    EXPECT_EQ(browser->answers[2].answer.kind, PageValue::Undefined);
    EXPECT_EQ(faults, (std::vector<std::string>{"an exception left the function \"fail\""}));
    EXPECT_EQ(reports,
              (std::vector<std::string>{"The page's call of ACAPI.unknown was not delivered: the window "
                                        "has no such function."}));
}

// Every call gets its answer: one whose argument the engine could not read never reaches the function, and
// the page gets "no value" with a report that says why; a call that is delivered names the document that
// made it, whatever the window shows by then.
TEST_F(WindowSystemTest, ACallWithAnUnreadableArgumentIsAnsweredWithoutRunningTheFunction) {
    // The page object's function here also takes the call's origin, which records the document
    // address it came from.
    const Int32 id = MakeWindow(HostWindowKind::Palette);
    windows.BrowserLoad(id, 1, GS::UniString("https://a.example/page"));
    std::vector<std::string> callers;
    GS::Ref<JS::Object> object(new JS::Object(GS::UniString("ACAPI")));
    object->AddItem(GS::Ref<JS::Function>(new JS::Function(
        GS::UniString("import"), [&callers](GS::Ref<JS::Base>, const JS::CallOrigin& origin) {
            callers.push_back(origin.documentAddress.ToUtf8());
            return GS::Ref<JS::Base>(new JS::Value(true));
        })));
    windows.BrowserRegisterObject(id, 1, object);
    windows.Pump(std::chrono::milliseconds(0));
    // Only the third call carries a readable string, so only it reaches the function. The first
    // two are answered with Undefined and a report each.
    browser->QueueCall(1, "import", PageValue{PageValue::Unreadable, "", false, 0});
    browser->QueueCall(1, "import", PageValue{PageValue::NotJson, "", false, 0});
    browser->QueueCall(1, "import", PageValue{PageValue::String, "https://a.example/t.zip", false, 0});
    // The page has moved on by the time its call runs.
    browser->pages.at(1).movedTo = "https://b.example/elsewhere";
    EXPECT_EQ(windows.Pump(std::chrono::milliseconds(0)), 3u);
    ASSERT_EQ(browser->answers.size(), 3u);
    // Call ids start at 1 for the first call queued on the fake.
    EXPECT_EQ(browser->answers[0].call.callId, 1u);
    EXPECT_EQ(browser->answers[0].answer.kind, PageValue::Undefined);
    EXPECT_EQ(browser->answers[1].answer.kind, PageValue::Undefined);
    EXPECT_EQ(browser->answers[2].answer, (PageValue{PageValue::Bool, "", true, 0}));
    EXPECT_EQ(callers, std::vector<std::string>{"https://a.example/page"});
    EXPECT_EQ(reports,
              (std::vector<std::string>{
                  "The page's call of ACAPI.import was not delivered: its argument holds text that is "
                  "not valid Unicode.",
                  "The page's call of ACAPI.import was not delivered: its argument is not JSON."}));
    EXPECT_TRUE(faults.empty());
}

// The address comes from the engine on each query, not from the last load request.
TEST_F(WindowSystemTest, TheBrowsersAddressIsTheDocumentShownNowNotTheOneLoaded) {
    const Int32 id = MakeWindow(HostWindowKind::Palette);
    GS::UniString url("unset");
    // Before the engine has a page there is no document.
    ASSERT_EQ(windows.BrowserLoad(id, 1, GS::UniString("https://a.example/page")), NoError);
    // No pump has run yet, so the engine has no page and the address is empty, though the call
    // succeeds.
    EXPECT_EQ(windows.BrowserGetURL(id, 1, &url), NoError);
    EXPECT_EQ(url.ToUtf8(), "");
    windows.Pump(std::chrono::milliseconds(0));
    EXPECT_EQ(windows.BrowserGetURL(id, 1, &url), NoError);
    EXPECT_EQ(url.ToUtf8(), "https://a.example/page");
    // The page's own script or a link took it elsewhere.
    browser->pages.at(1).movedTo = "https://b.example/elsewhere";
    EXPECT_EQ(windows.BrowserGetURL(id, 1, &url), NoError);
    EXPECT_EQ(url.ToUtf8(), "https://b.example/elsewhere");
    EXPECT_EQ(windows.BrowserGetURL(id, 2, &url), HostErr_BadParameter);
    EXPECT_EQ(windows.BrowserGetURL(id, 1, nullptr), HostErr_BadParameter);
    // Once the engine is dead the query is refused and the output is still written, emptied.
    browser->dead = true;
    EXPECT_EQ(windows.BrowserGetURL(id, 1, &url), HostErr_Refused);
    EXPECT_EQ(url.ToUtf8(), "");
}

// This system is never given a browser, and its third callback is null. A modal run on it cannot
// be closed by any page, so the host closes it and reports why.
TEST_F(WindowSystemTest, ADialogWithoutBrowserOrHookIsClosedByTheHostAtOnce) {
    WindowSystem bare([this](const std::string& text) { reports.push_back(text); }, [](const std::string&) {},
                      nullptr);
    HostWindowSetup setup;
    setup.title = GS::UniString("Config");
    // response starts at 5 so the check proves RunModal wrote 0 into it.
    Int32 id = 0, response = 5;
    ASSERT_EQ(bare.Create(setup, &id), NoError);
    EXPECT_EQ(bare.RunModal(id, &response), NoError);
    EXPECT_EQ(response, 0);
    EXPECT_EQ(reports,
              (std::vector<std::string>{
                  "No browser shows the dialog \"Config\", so nothing can close it: the host closed it."}));
}

TEST_F(WindowSystemTest, TheModalLoopRunsPostedCommandsAndEndsWithThePostedResponse) {
    const Int32 id = MakeWindow(HostWindowKind::ModalDialog);
    int turns = 0;
    // The hook runs once per modal turn. On the third turn it posts a close with response 1, which
    // ends the loop with that response.
    windows.SetModalHook([&](Int32 windowId) {
        if (++turns == 3)
            windows.PostClose(windowId, 1);
    });
    Int32 response = 0;
    EXPECT_EQ(windows.RunModal(id, &response), NoError);
    EXPECT_EQ(response, 1);
    EXPECT_EQ(turns, 3);
    EXPECT_GE(postedRuns, 3);
}

// The system browser's pages: the host's own, beside the windows' pages in the same engine.
TEST_F(WindowSystemTest, TheSystemBrowsersPagesHoldNoObjectTheirCallsAreDroppedAndABrowserFailureEndsThem) {
    // A window page is opened first so the system page must get a different page id from the same
    // engine.
    const Int32 window = MakeWindow(HostWindowKind::Palette);
    ASSERT_EQ(windows.BrowserLoad(window, 1, GS::UniString("https://a.example/window")), NoError);
    windows.Pump(std::chrono::milliseconds(0));

    const auto page = windows.OpenSystemPage("https://b.example/shell?x=1", 800, 600);
    ASSERT_TRUE(page);
    // value_or(0) turns a window with no page into 0, so a missing page still fails the inequality
    // cleanly.
    EXPECT_NE(*page, windows.Find(window)->browsers.at(1).page.value_or(0));
    const auto& opened = browser->pages.at(*page);
    EXPECT_EQ(opened.navigations, std::vector<std::string>{"https://b.example/shell?x=1"});
    EXPECT_TRUE(opened.objects.empty());
    EXPECT_EQ(opened.width, 800);
    EXPECT_EQ(windows.SystemPages(),
              (std::vector<std::pair<hostsim::PageId, std::string>>{{*page, "https://b.example/shell?x=1"}}));
    // The fake evaluates any expression to "null", so this only checks that evaluation reaches a
    // system page.
    EXPECT_EQ(windows.EvaluatePage(*page, "1"), std::optional<std::string>("null"));

    // A call from a system page is taken, counted by the pump, but gets no answer and raises no
    // fault, since no object is registered there.
    browser->QueueCall(*page, "get");
    EXPECT_EQ(windows.Pump(std::chrono::milliseconds(0)), 1u);
    EXPECT_TRUE(browser->answers.empty());
    EXPECT_TRUE(faults.empty());

    // After the engine dies, the screenshot fails and every system page is dropped. A new one
    // cannot be opened, and the failure is reported exactly once.
    browser->dead = true;
    EXPECT_FALSE(windows.ScreenshotPage(*page));
    EXPECT_TRUE(windows.SystemPages().empty());
    EXPECT_FALSE(windows.OpenSystemPage("https://b.example/again"));
    EXPECT_EQ(reports, std::vector<std::string>{"The browser failed: the fake browser died"});
}

// A page that does not answer in time is given up alone: its window loses its page (a dialog showing it
// closes, since nothing else can close it), while the browser and every other window's page go on.
TEST_F(WindowSystemTest, APageThatDoesNotAnswerIsClosedAloneAndItsDialogCloses) {
    // The dialog is titled "Stuck" so the report names the window whose page failed.
    const Int32 palette = MakeWindow(HostWindowKind::Palette);
    const Int32 dialog = MakeWindow(HostWindowKind::ModalDialog);
    ASSERT_EQ(windows.SetTitle(dialog, GS::UniString("Stuck")), NoError);
    for (const Int32 id : {palette, dialog}) {
        windows.BrowserLoad(id, 1, GS::UniString("https://a.example/page"));
        windows.BrowserRegisterObject(id, 1, Object("answer"));
    }
    windows.Pump(std::chrono::milliseconds(0));
    const hostsim::PageId palettePage = windows.Find(palette)->browsers.at(1).page.value_or(0);
    const hostsim::PageId stuckPage = windows.Find(dialog)->browsers.at(1).page.value_or(0);
    ASSERT_NE(stuckPage, 0);
    // Only the dialog's page stops answering; the palette's page keeps working.
    browser->stuckPages.push_back(stuckPage);
    Int32 response = -1;
    // Inside the modal loop, evaluation on the stuck page gives nothing. The host then gives up
    // the page, and the dialog, now without anything that could close it, ends with response 0.
    windows.SetModalHook([&](Int32 id) { EXPECT_EQ(windows.Evaluate(id, "1"), std::nullopt); });
    EXPECT_EQ(windows.RunModal(dialog, &response), NoError);
    EXPECT_EQ(response, 0);
    // The hook captures locals by reference, so it is cleared before the test goes on.
    windows.SetModalHook(nullptr);

    EXPECT_TRUE(windows.HasBrowser());
    EXPECT_FALSE(windows.Find(dialog)->browsers.at(1).page.has_value());
    EXPECT_TRUE(browser->pages.at(stuckPage).closed);
    EXPECT_EQ(windows.Find(palette)->browsers.at(1).page, palettePage);
    // The palette's page still evaluates and answers calls with its own object after the other
    // page was closed.
    EXPECT_EQ(windows.Evaluate(palette, "1"), std::optional<std::string>("null"));
    browser->QueueCall(palettePage, "get");
    EXPECT_EQ(windows.Pump(std::chrono::milliseconds(0)), 1u);
    ASSERT_EQ(browser->answers.size(), 1u);
    EXPECT_EQ(browser->answers[0].answer, (PageValue{PageValue::String, "answer", false, 0}));
    EXPECT_EQ(reports, std::vector<std::string>{"The page in the window \"Stuck\" failed and was closed: the "
                                                "page did not answer Runtime.evaluate in time."});
}

// A page whose renderer crashed is given up alone, as the host finds it waiting for calls: its window loses
// its page while the other window goes on, and a page the add-on loads there afterwards has its objects
// again.
TEST_F(WindowSystemTest, ACrashedPageIsClosedAloneAndItsWindowCanLoadAPageAgain) {
    // The title "Crashing" is what the report must name.
    const Int32 crashing = MakeWindow(HostWindowKind::Palette);
    const Int32 other = MakeWindow(HostWindowKind::Palette);
    ASSERT_EQ(windows.SetTitle(crashing, GS::UniString("Crashing")), NoError);
    for (const Int32 id : {crashing, other}) {
        windows.BrowserLoad(id, 1, GS::UniString("https://a.example/page"));
        windows.BrowserRegisterObject(id, 1, Object("answer"));
    }
    windows.Pump(std::chrono::milliseconds(0));
    const hostsim::PageId crashedPage = windows.Find(crashing)->browsers.at(1).page.value_or(0);
    const hostsim::PageId otherPage = windows.Find(other)->browsers.at(1).page.value_or(0);
    ASSERT_NE(crashedPage, 0);
    // The crash is marked while a call waits on the other page. After two pumps the other call is
    // answered and the crashed page is closed.
    browser->crashedPages.push_back(crashedPage);
    browser->QueueCall(otherPage, "get");
    windows.Pump(std::chrono::milliseconds(0));
    windows.Pump(std::chrono::milliseconds(0));

    EXPECT_TRUE(windows.HasBrowser());
    EXPECT_FALSE(windows.Find(crashing)->browsers.at(1).page.has_value());
    EXPECT_TRUE(browser->pages.at(crashedPage).closed);
    EXPECT_EQ(windows.Find(other)->browsers.at(1).page, otherPage);
    ASSERT_EQ(browser->answers.size(), 1u);
    EXPECT_EQ(browser->answers[0].call.page, otherPage);
    EXPECT_EQ(reports, std::vector<std::string>{
                           "The page in the window \"Crashing\" failed and was closed: the page crashed."});

    // Loading again gives a fresh page id. The registration made before the crash is installed on
    // the new page, so its calls reach the object again.
    EXPECT_EQ(windows.BrowserLoad(crashing, 1, GS::UniString("https://a.example/again")), NoError);
    windows.Pump(std::chrono::milliseconds(0));
    const hostsim::PageId newPage = windows.Find(crashing)->browsers.at(1).page.value_or(0);
    ASSERT_NE(newPage, 0);
    EXPECT_NE(newPage, crashedPage);
    EXPECT_EQ(browser->pages.at(newPage).navigations, std::vector<std::string>{"https://a.example/again"});
    EXPECT_EQ(browser->pages.at(newPage).objects.count("ACAPI"), 1u);
    browser->QueueCall(newPage, "get");
    EXPECT_EQ(windows.Pump(std::chrono::milliseconds(0)), 1u);
    EXPECT_EQ(browser->answers.back().call.page, newPage);
}

// However many calls wait, one pump takes them for a turn at most and returns, so that the host's loop goes
// on; the rest wait for the next turns. A page whose call was too large to take is told of once.
TEST_F(WindowSystemTest, APumpReturnsWhileCallsKeepComingAndAnOversizedCallIsTold) {
    const Int32 id = MakeWindow(HostWindowKind::Palette);
    windows.BrowserLoad(id, 1, GS::UniString("https://a.example/page"));
    windows.BrowserRegisterObject(id, 1, Object("answer"));
    windows.Pump(std::chrono::milliseconds(0));
    const hostsim::PageId page = windows.Find(id)->browsers.at(1).page.value_or(0);
    // So many calls are queued that taking them all in one pump would hold up the host's loop.
    constexpr std::size_t Waiting = 300000;
    for (std::size_t i = 0; i < Waiting; ++i)
        browser->QueueCall(page, "get");
    browser->pagesThatSentOversizedCalls.push_back(page);
    const auto start = std::chrono::steady_clock::now();
    // A zero wait still takes some calls; the checks require the pump to return within 500 ms
    // having taken more than none but fewer than all.
    const std::size_t taken = windows.Pump(std::chrono::milliseconds(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, Waiting);
    // The oversized call is reported once, naming the window, even though the page also has
    // thousands of normal calls waiting.
    EXPECT_EQ(reports,
              std::vector<std::string>{"The page in the window \"Search\" made a call larger than the "
                                       "host takes; it was dropped without an answer."});
}

} // namespace
