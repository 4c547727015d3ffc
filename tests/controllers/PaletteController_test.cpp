/*
 * Exercises the palette controller through its registration calls and Show, Navigate and SetTitle.
 * Its test windows all write to one shared call log, so each test compares an exact call sequence.
 * Before every fixture test, each row of the window table gets a factory, title, address provider
 * and size. The factories count windows per id and keep weak handles to them, so a test can tell
 * whether the controller still holds a window. Persistent ids behave as palettes kept between
 * showings; the others behave as modal dialogs released when their showing ends. Further suites
 * cover incomplete registrations and the shared instance across threads.
 */
#include "controllers/PaletteController.hpp"

#include "TestWindows.hpp"
#include "testing/CallsFromThreads.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using zorvane::controllers::PaletteController;
using zorvane::testing::CallLog;
using zorvane::testing::TestWindow;
using zorvane::xdWebEngine::IBrowserWindow;
using Id = zorvane::xdWebEngine::PaletteIdentifiers;

namespace {

// Every expected "open" and "navigate" address is this host followed by a row's path.
const std::string PageHost = "https://pages.example.test";

// One registration: the id, the title a new window opens with, the path appended to PageHost, and
// whether the factory makes a persistent window.
struct WindowRow {
    Id id;
    const char* title;
    const char* path;
    bool persistent;
};

// The add-on's windows in the order start-up registers them: four dialogs and the one palette.
const WindowRow WindowTable[] = {
    {Id::Config, "Config", "/settings", false},           {Id::Import, "Import", "/import-texture", false},
    {Id::ShareData, "ShareData", "/data-consent", false}, {Id::Update, "Update", "/verify-textures", true},
    {Id::Msg, "Msg", "/import-texture-complete", false},
};

// A controller with the whole window table registered, whose windows write to one call log. Window names
// are "w<id>#<n>", n counting the windows made for that id.
class PaletteControllerTest : public ::testing::Test {
protected:
    // Every row gets the same 1244x788 size, so each expected "open" line ends in 1244x788 and the
    // row's title.
    void SetUp() override {
        for (const WindowRow& row : WindowTable) {
            controller.RegisterFactory(row.id, MakeFactory(row.id, row.persistent, "w"));
            controller.RegisterTitle(row.id, row.title);
            controller.RegisterUrlProvider(row.id, MakeUrlProvider(row.id, PageHost + row.path));
            controller.RegisterSize(row.id, 1244, 788);
        }
    }

    // The factory numbers windows per id, so the second Import window (id 3) is "w3#2". Because it
    // captures this, it reads scripts and failOpen when the window is made, not when the factory
    // is registered. It records a weak handle in live and returns the only strong reference,
    // leaving ownership with the controller.
    PaletteController::Factory MakeFactory(Id id, bool persistent, std::string prefix) {
        return [this, id, persistent, prefix] {
            const int serial = ++made[id];
            auto window = std::make_shared<TestWindow>(prefix + std::to_string(static_cast<int>(id)) + "#" +
                                                           std::to_string(serial),
                                                       persistent, log);
            if (auto script = scripts.find(id); script != scripts.end())
                window->whileShown = script->second;
            window->failOpen = failOpen;
            live[id] = window;
            return std::shared_ptr<IBrowserWindow>(window);
        };
    }

    // Counts fetches per id, so tests can see when the controller asks for an address.
    PaletteController::UrlProvider MakeUrlProvider(Id id, std::string address) {
        return [this, id, address] {
            ++addressCalls[id];
            return GS::UniString(address.c_str());
        };
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::map<Id, int> made;
    std::map<Id, int> addressCalls;
    std::map<Id, std::function<void()>> scripts;
    // An expired handle means no one, the controller included, still holds that window.
    std::map<Id, std::weak_ptr<TestWindow>> live;
    // Copied into each new window; when set, that window logs its "open" line and then throws.
    bool failOpen = false;
    PaletteController controller;
};

// The palette (Update, id 4, persistent) must be made, opened with address, size and title, then
// shown, in exactly that order.
TEST_F(PaletteControllerTest, FirstShowOfThePaletteMakesOpensAndShowsIt) {
    controller.Show(Id::Update);
    EXPECT_EQ(*log,
              (CallLog{"w4#1 made", "w4#1 open https://pages.example.test/verify-textures 1244x788 Update",
                       "w4#1 show"}));
}

// A second Show on a visible palette must neither make another window nor call Show on the
// existing one.
TEST_F(PaletteControllerTest, ShowingTheVisiblePaletteDoesNothing) {
    controller.Show(Id::Update);
    log->clear();
    controller.Show(Id::Update);
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(made[Id::Update], 1);
}

TEST_F(PaletteControllerTest, HiddenPaletteIsShownAgainWithoutReloading) {
    controller.Show(Id::Update);
    // Close on a persistent test window only hides it, so the controller's window survives and is
    // reused without a new address fetch.
    ASSERT_TRUE(live[Id::Update].lock()->Close());
    log->clear();

    controller.Show(Id::Update);
    EXPECT_EQ(*log, (CallLog{"w4#1 show"}));
    EXPECT_EQ(made[Id::Update], 1);
    EXPECT_EQ(addressCalls[Id::Update], 1);
}

// A dialog's Show returns only after its modal showing has ended ("closed"). By then the
// controller has dropped its reference, so the window is destroyed within the same call.
TEST_F(PaletteControllerTest, DialogIsReleasedWhenItsShowingEnds) {
    controller.Show(Id::Import);
    EXPECT_EQ(*log,
              (CallLog{"w3#1 made", "w3#1 open https://pages.example.test/import-texture 1244x788 Import",
                       "w3#1 show", "w3#1 closed", "w3#1 destroyed"}));
    EXPECT_TRUE(live[Id::Import].expired());
}

TEST_F(PaletteControllerTest, EachShowingOfADialogMakesANewWindowWithAFreshAddress) {
    controller.Show(Id::Import);
    log->clear();

    controller.Show(Id::Import);
    EXPECT_EQ(*log,
              (CallLog{"w3#2 made", "w3#2 open https://pages.example.test/import-texture 1244x788 Import",
                       "w3#2 show", "w3#2 closed", "w3#2 destroyed"}));
    // One address fetch per new dialog window, so two showings give two fetches.
    EXPECT_EQ(addressCalls[Id::Import], 2);
}

// The script runs while w3#1 is inside its modal Show, so the controller must already treat it as
// the live Import window. The nested Msg dialog is made, closed and destroyed before w3#1 closes.
TEST_F(PaletteControllerTest, CallsFromInsideAModalShowingReachTheLiveDialog) {
    const GS::UniString suffix("?texture=42");
    // Capturing suffix by reference works because the script only runs inside the Show call below,
    // while suffix is still in scope.
    scripts[Id::Import] = [this, &suffix] {
        controller.Show(Id::Import); // the dialog is live and visible: nothing
        controller.Navigate(Id::Import, &suffix);
        controller.SetTitle(Id::Import, "Texture");
        controller.Show(Id::Msg); // a further modal dialog on top
    };

    controller.Show(Id::Import);
    EXPECT_EQ(*log,
              (CallLog{"w3#1 made", "w3#1 open https://pages.example.test/import-texture 1244x788 Import",
                       "w3#1 show", "w3#1 navigate https://pages.example.test/import-texture + ?texture=42",
                       "w3#1 title Texture", "w5#1 made",
                       "w5#1 open https://pages.example.test/import-texture-complete 1244x788 Msg",
                       "w5#1 show", "w5#1 closed", "w5#1 destroyed", "w3#1 closed", "w3#1 destroyed"}));
}

// A title set on a live window changes only that window; the next new window still opens with the
// registered title "Config".
TEST_F(PaletteControllerTest, RetitlingALiveDialogLeavesTheTitleOfNewWindows) {
    scripts[Id::Config] = [this] { controller.SetTitle(Id::Config, "Einstellungen"); };
    controller.Show(Id::Config);
    scripts.clear();
    log->clear();

    controller.Show(Id::Config);
    // Index 0 is the "made" line, so index 1 is the "open" line.
    EXPECT_EQ(log->at(1), "w1#2 open https://pages.example.test/settings 1244x788 Config");
}

// With no live window, Navigate neither opens a window nor fetches an address. On a live one it
// fetches the address on every call and passes any suffix through, giving 1 (Show) + 2 = 3
// fetches.
TEST_F(PaletteControllerTest, NavigateReloadsOnlyALiveWindow) {
    controller.Navigate(Id::Import, nullptr);
    controller.Navigate(Id::Update, nullptr);
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(addressCalls[Id::Update], 0);

    controller.Show(Id::Update);
    log->clear();
    const GS::UniString suffix("&download=1");
    controller.Navigate(Id::Update, nullptr);
    controller.Navigate(Id::Update, &suffix);
    EXPECT_EQ(*log, (CallLog{"w4#1 navigate https://pages.example.test/verify-textures",
                             "w4#1 navigate https://pages.example.test/verify-textures + &download=1"}));
    EXPECT_EQ(addressCalls[Id::Update], 3);
}

// Titles set before any window exists, including the empty one, are not kept: the later open still
// uses the registered title.
TEST_F(PaletteControllerTest, SetTitleWithoutALiveWindowDoesNothing) {
    for (const char* title : {"Daten teilen", "", "ShareData"})
        controller.SetTitle(Id::ShareData, GS::UniString(title, GS::CC_UTF8));
    EXPECT_TRUE(log->empty());

    controller.Show(Id::ShareData);
    EXPECT_EQ(log->at(1), "w2#1 open https://pages.example.test/data-consent 1244x788 ShareData");
}

TEST_F(PaletteControllerTest, SetTitleRetitlesTheLivePalette) {
    controller.Show(Id::Update);
    log->clear();
    // The literal is split so the hex escape stops at \xBC instead of taking in the letters that
    // follow; the log compares the UTF-8 bytes unchanged.
    controller.SetTitle(Id::Update, GS::UniString("Pr\xC3\xBC"
                                                  "fen",
                                                  GS::CC_UTF8));
    EXPECT_EQ(*log, (CallLog{"w4#1 title Pr\xC3\xBC"
                             "fen"}));
}

// Title, address provider and size keep their first registration, so the open line still shows the
// fixture's address, 1244x788 and "Config".
TEST_F(PaletteControllerTest, LaterTitleAddressAndSizeRegistrationsAreDropped) {
    controller.RegisterTitle(Id::Config, "Settings");
    controller.RegisterUrlProvider(Id::Config,
                                   MakeUrlProvider(Id::Config, "https://elsewhere.example.test/x"));
    controller.RegisterSize(Id::Config, 600, 400);

    controller.Show(Id::Config);
    EXPECT_EQ(log->at(1), "w1#1 open https://pages.example.test/settings 1244x788 Config");
}

// Unlike the other registrations, a later factory replaces the earlier one, so the window carries
// the "other" prefix.
TEST_F(PaletteControllerTest, LaterFactoryRegistrationReplacesTheEarlierOne) {
    controller.RegisterFactory(Id::Config, MakeFactory(Id::Config, false, "other"));
    controller.Show(Id::Config);
    EXPECT_EQ(log->at(0), "other1#1 made");
    EXPECT_EQ(log->at(1), "other1#1 open https://pages.example.test/settings 1244x788 Config");
}

// The fixture registers ids 1 to 5 (windows w1 to w5). Ids 0, 6 and -1 have nothing registered,
// and none of the three calls may reach a window or throw.
TEST_F(PaletteControllerTest, UnregisteredIdentifiersDoNothing) {
    const GS::UniString suffix("?x");
    for (int value : {0, 6, -1}) {
        const Id id = static_cast<Id>(value);
        controller.Show(id);
        controller.Navigate(id, &suffix);
        controller.SetTitle(id, "Title");
    }
    EXPECT_TRUE(log->empty());
}

TEST_F(PaletteControllerTest, WindowThatFailsToOpenIsNotKept) {
    // Runs for the palette (Update) and a dialog (Import). The exception from Open reaches the
    // caller and no reference is kept, so the next Show makes window #2. A palette's log then ends
    // on "show", a dialog's on "destroyed".
    for (const WindowRow& row : {WindowTable[3], WindowTable[1]}) {
        SCOPED_TRACE(row.title);
        failOpen = true;
        EXPECT_THROW(controller.Show(row.id), std::runtime_error);
        EXPECT_TRUE(live[row.id].expired());

        failOpen = false;
        controller.Show(row.id);
        EXPECT_EQ(made[row.id], 2);
        EXPECT_EQ(log->back(), row.persistent
                                   ? "w" + std::to_string(static_cast<int>(row.id)) + "#2 show"
                                   : "w" + std::to_string(static_cast<int>(row.id)) + "#2 destroyed");
    }
}

// The palette's callback runs after its first showing, not when the hidden window is shown again.
// The Import callback runs after w3#1 is destroyed and not again for w3#2.
TEST_F(PaletteControllerTest, OnShownRunsOnceAfterTheFirstShowingOfANewWindow) {
    int calls = 0;
    controller.RegisterOnShown(Id::Update, [this, &calls] {
        ++calls;
        log->push_back("shown");
    });
    controller.RegisterOnShown(Id::Import, [this] { log->push_back("import shown"); });

    controller.Show(Id::Update);
    live[Id::Update].lock()->Close();
    controller.Show(Id::Update);
    controller.Show(Id::Import);
    controller.Show(Id::Import);

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*log,
              (CallLog{"w4#1 made", "w4#1 open https://pages.example.test/verify-textures 1244x788 Update",
                       "w4#1 show", "shown", "w4#1 close", "w4#1 show", "w3#1 made",
                       "w3#1 open https://pages.example.test/import-texture 1244x788 Import", "w3#1 show",
                       "w3#1 closed", "w3#1 destroyed", "import shown", "w3#2 made",
                       "w3#2 open https://pages.example.test/import-texture 1244x788 Import", "w3#2 show",
                       "w3#2 closed", "w3#2 destroyed"}));
}

// A controller owned by the test, so that leaving the block is a known point where its kept
// palette must be destroyed.
TEST_F(PaletteControllerTest, DestroyingTheControllerReleasesTheLivePalette) {
    {
        PaletteController own;
        own.RegisterFactory(Id::Update, MakeFactory(Id::Update, true, "own"));
        own.RegisterTitle(Id::Update, "Update");
        own.RegisterUrlProvider(Id::Update, MakeUrlProvider(Id::Update, PageHost + "/verify-textures"));
        own.RegisterSize(Id::Update, 1244, 788);
        own.Show(Id::Update);
        EXPECT_EQ(log->back(), "own4#1 show");
    }
    EXPECT_EQ(log->back(), "own4#1 destroyed");
}

// Registrations that leave an id without something a new window needs. Showing such an id must neither
// crash nor open a window; Navigate and SetTitle have no live window to reach.
TEST(PaletteControllerIncomplete, ShowOfAPartlyRegisteredIdOpensNothing) {
    // "Empty" registers a default-constructed std::function, which differs from registering
    // nothing at all.
    enum class Maker { None, Empty, MakesNothing, MakesWindow };
    enum class Provider { None, Empty, Gives };
    struct Case {
        const char* name;
        Maker maker;
        Provider provider;
        bool title;
        bool size;
        // Only the "factory without window" case calls the factory. Every other case skips it, so
        // a missing address, title or size is caught before any window is made.
        int factoryCallsPerShow;
    } cases[] = {
        {"no factory", Maker::None, Provider::Gives, true, true, 0},
        {"empty factory", Maker::Empty, Provider::Gives, true, true, 0},
        {"factory without window", Maker::MakesNothing, Provider::Gives, true, true, 1},
        {"no address provider", Maker::MakesWindow, Provider::None, true, true, 0},
        {"empty address provider", Maker::MakesWindow, Provider::Empty, true, true, 0},
        {"no title", Maker::MakesWindow, Provider::Gives, false, true, 0},
        {"no size", Maker::MakesWindow, Provider::Gives, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<CallLog>();
        int factoryCalls = 0;
        PaletteController controller;
        if (c.maker == Maker::Empty)
            controller.RegisterFactory(Id::Config, PaletteController::Factory());
        else if (c.maker != Maker::None)
            controller.RegisterFactory(Id::Config,
                                       [&factoryCalls, &c, log]() -> std::shared_ptr<IBrowserWindow> {
                                           ++factoryCalls;
                                           if (c.maker == Maker::MakesNothing)
                                               return nullptr;
                                           return std::make_shared<TestWindow>("w1", false, log);
                                       });
        if (c.provider == Provider::Empty)
            controller.RegisterUrlProvider(Id::Config, PaletteController::UrlProvider());
        else if (c.provider == Provider::Gives)
            controller.RegisterUrlProvider(Id::Config,
                                           [] { return GS::UniString("https://pages.example.test/a"); });
        if (c.title)
            controller.RegisterTitle(Id::Config, "Config");
        if (c.size)
            controller.RegisterSize(Id::Config, 1244, 788);

        const GS::UniString suffix("?x");
        controller.Show(Id::Config);
        controller.Navigate(Id::Config, &suffix);
        controller.SetTitle(Id::Config, "Title");
        controller.Show(Id::Config);

        // Each case calls Show twice, so the expected factory count is doubled; an empty log means
        // no window was ever made.
        EXPECT_EQ(factoryCalls, 2 * c.factoryCallsPerShow);
        EXPECT_TRUE(log->empty());
    }
}

// Eight threads ask for the shared instance at once. All must get the same non-null pointer, and a
// later call on this thread must return that pointer too.
TEST(PaletteControllerThreaded, EveryCallerGetsTheSameController) {
    const std::vector<std::shared_ptr<PaletteController>> seen =
        zvtest::CallFromThreads(8, [] { return PaletteController::getInstance(); });

    ASSERT_NE(seen.front(), nullptr);
    for (const auto& instance : seen)
        EXPECT_EQ(instance, seen.front());
    EXPECT_EQ(PaletteController::getInstance(), seen.front());
}

} // namespace
