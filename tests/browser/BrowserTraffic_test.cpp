// What one page's traffic may cost the others, end to end in the simulated host's real browser: a page that
// does not answer, or that makes the browser send without end (console messages and calls far larger than any
// of the maker's), holds neither the host's loop, nor the other windows' calls, nor the browser. One browser, one simulated host and
// one stand-in serve every test of this program's suite; the windows are dialogs, one inside the other.

#include "BrowserTestFixture.hpp"
#include "BrowserWindowTable.hpp"
#include "controllers/PaletteController.hpp"

#include "HostInterface/HostErrors.hpp"
#include "hostsim/SimulatedHost.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using zorvane::controllers::PaletteController;
using zorvane::xdWebEngine::PaletteIdentifiers;
using Clock = std::chrono::steady_clock;

const std::string Foreign = "https://attacker.example/settings";

class BrowserTrafficTest : public zvtest::BrowserTest {
protected:
    std::string CallAndWait(Int32 window, const std::string& function) {
        Eval(window, "delete window.answers['" + function + "'], call('" + function + "'), true");
        WaitFor(window, "window.answers['" + function + "'] !== undefined");
        return Eval(window, "window.answers['" + function + "']");
    }
    // How long the window's call takes to be answered, as the host sees it.
    Clock::duration TimeOfCall(Int32 window) {
        const auto start = Clock::now();
        EXPECT_EQ(CallAndWait(window, "getVersionInfo"), R"({"value":"v2.2.2"})");
        return Clock::now() - start;
    }
    // Far above a call's normal time, and far below the 15-20 s a call was held up behind another page: a
    // browser that reads a flood through on a busy machine may take a few seconds for the same call.
    static Clock::duration Bound(Clock::duration normal) { return 10 * normal + std::chrono::seconds(5); }
    static long long Milliseconds(Clock::duration time) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
    }
    // Shows the dialog and runs the script once inside its modal loop; the script must close it. Called
    // inside another dialog's script, it shows a dialog above that one.
    void InDialog(PaletteIdentifiers id, const std::function<void(Int32 window)>& script) {
        const std::size_t depth = Windows().ModalStack().size() + 1;
        bool ran = false;
        Windows().SetModalHook([&](Int32 window) {
            if (ran || Windows().ModalStack().size() != depth)
                return;
            ran = true;
            script(window);
        });
        PaletteController::getInstance()->Show(id);
        Windows().SetModalHook(nullptr);
        EXPECT_TRUE(ran);
        EXPECT_EQ(Windows().ModalStack().size(), depth - 1);
    }
};

// The page of another site calls once and then holds its thread. The user's next action on its window (the
// add-on registers its object again and loads its page, as it does when the window is opened) meets it, and
// the host asks it for a value: meanwhile the other window's calls are answered in their normal time, the
// stuck page alone fails once its time is up, and the load goes on, on a new page.
TEST_F(BrowserTrafficTest, AStuckPageHoldsNeitherTheLoopNorTheLoadTheUserSentIt) {
    InDialog(PaletteIdentifiers::Config, [&](Int32 stuck) {
        WaitReady(stuck);
        const std::string maker = Windows().Find(stuck)->browsers.at(1).url;
        GoTo(stuck, Foreign);
        InDialog(PaletteIdentifiers::ShareData, [&](Int32 other) {
            WaitReady(other);
            const auto normal = TimeOfCall(other);
            Eval(stuck, "setTimeout(() => { ACAPI.getVersionInfo(); const end = Date.now() + 25000; "
                        "while (Date.now() < end) {} }, 0), true");
            Windows().PumpUntil([] { return false; }, std::chrono::milliseconds(300));
            // The other window calls; the host has not taken the call yet when the user acts.
            Eval(other, "window.took = undefined, window.start = performance.now(), "
                        "ACAPI.getVersionInfo().then(() => { window.took = performance.now() - window.start; }), "
                        "true");
            const auto object = Windows().Find(stuck)->browsers.at(1).objects.back();
            ASSERT_EQ(Windows().BrowserRegisterObject(stuck, 1, object), NoError);
            ASSERT_EQ(Windows().BrowserLoad(stuck, 1, GS::UniString(maker, GS::CC_UTF8)), NoError);
            // The host asks the stuck page, which never answers.
            EXPECT_EQ(Windows().Evaluate(stuck, "1"), std::nullopt);
            EXPECT_EQ(Eval(other, "window.took < " + std::to_string(Milliseconds(Bound(normal)))), "true")
                << "the other window's call took " << Eval(other, "window.took") << " ms, normally "
                << Milliseconds(normal) << " ms";
            EXPECT_TRUE(Windows().HasBrowser());
            // The user's load was not lost with the page.
            WaitLoaded(stuck, maker);
            EXPECT_EQ(CallAndWait(stuck, "getVersionInfo"), R"({"value":"v2.2.2"})");
            Windows().RequestClose(other);
        });
        EXPECT_FALSE(Windows().Find(stuck)->closeResponse.has_value());
        Windows().RequestClose(stuck);
    });
    EXPECT_TRUE(Windows().HasBrowser());
    EXPECT_EQ(NewReports(), std::vector<std::string>{
                                "The page in the window \"Settings\" failed and was closed: the page did not "
                                "answer Page.removeScriptToEvaluateOnNewDocument in time."});
}

// A page of another site makes the browser send without end: console messages, and calls from its frame and
// its own document, each far larger than any call of the maker's pages. Meanwhile another dialog opens on a page of its own, its calls are answered in about
// their normal time, and the flooding dialog closes: the browser goes on throughout.
TEST_F(BrowserTrafficTest, APageFloodingTheBrowserHoldsNeitherTheOtherWindowsNorTheBrowser) {
    struct Flood {
        const char* name;
        // Floods for the time `end` (Date.now()) leaves it.
        const char* script;
    };
    const std::vector<Flood> floods = {
        {"huge messages", R"(
            const huge = 'y'.repeat(20 * 1024 * 1024);
            const frame = document.createElement('iframe');
            document.body.appendChild(frame);
            const round = () => {
                console.log(huge);
                frame.contentWindow.__hostsimCall(huge);
                ACAPI.getVersionInfo(huge);
                if (Date.now() < end) setTimeout(round, 0);
            };
            round();
        )"},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        reportsBefore = shared->host->Outputs().Reports().size();
        InDialog(PaletteIdentifiers::Config, [&](Int32 flooded) {
            WaitReady(flooded);
            const auto normal = TimeOfCall(flooded);
            GoTo(flooded, Foreign);
            Eval(flooded, std::string("(() => { const end = Date.now() + 12000; ") + flood.script +
                              " return true; })()");
            Windows().PumpUntil([] { return false; }, std::chrono::seconds(3));
            InDialog(PaletteIdentifiers::ShareData, [&](Int32 other) {
                WaitReady(other);
                for (int i = 0; i < 3; ++i)
                    EXPECT_LT(TimeOfCall(other), Bound(normal)) << "call " << i;
                Windows().RequestClose(other);
            });
            Windows().RequestClose(flooded);
        });
        EXPECT_TRUE(Windows().HasBrowser());
        for (const std::string& report : NewReports())
            EXPECT_NE(report.rfind("The browser failed", 0), 0u) << report;
        if (!Windows().HasBrowser())
            return;
    }
}

} // namespace
