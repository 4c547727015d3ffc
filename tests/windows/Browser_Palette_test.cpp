/*
 * Tests BrowserPalette, the modeless window for the Update identifier, and GetPaletteGuid. A
 * palette is built from its resource, and Open loads the page and registers its one ACAPI object
 * without showing it. Show and Close then toggle visibility, Navigate reloads in place, and Resize
 * and the user's frame changes keep the browser item four pixels inside the client. The palette's
 * handling of hot keys depends on the flag given at construction. Calls from a page whose palette
 * was destroyed are pumped but change nothing.
 */
#include "Browser_Palette.hpp"

#include "WindowTestFixture.hpp"

#include "Resources.hpp"

namespace {

using zorvane::xdWebEngine::BrowserPalette;
using zorvane::xdWebEngine::GetPaletteGuid;
using zorvane::xdWebEngine::PaletteIdentifiers;

const char* Page = "https://generator.veltrano.example/verify-textures";

class PaletteTest : public WindowTest {
protected:
    std::unique_ptr<BrowserPalette> MakePalette(bool disableHotKeys) {
        // The resource number is the one the window table lists for the Update palette. The flag
        // decides whether hot keys are touched.
        return std::make_unique<BrowserPalette>(HostResourceModule(), 32524, PaletteIdentifiers::Update,
                                                disableHotKeys);
    }
};

TEST(GetPaletteGuid, EachWindowHasItsOwnGuidAndAnyOtherValueTheNullGuid) {
    // Identifiers 1 to 5 each map to their own GUID. Values 0 and 6, outside that range, both give
    // the null GUID.
    const std::pair<int, const char*> cases[] = {
        {1, "D3BF9EAF-E017-415B-B7A3-989712F11D48"}, {2, "C6573C89-6F20-4736-994E-08AC6C91706F"},
        {3, "EE543C3A-114A-4983-B768-BB79BAC46153"}, {4, "64C15315-A30A-4B02-89FA-1C52B4123258"},
        {5, "5C3F3FC3-A54D-4CB4-BA83-A2FFC88A9075"}, {0, "00000000-0000-0000-0000-000000000000"},
        {6, "00000000-0000-0000-0000-000000000000"},
    };
    for (const auto& [id, guid] : cases)
        EXPECT_EQ(GetPaletteGuid(static_cast<PaletteIdentifiers>(id)).ToUniString().ToUtf8(), guid) << id;
}

TEST_F(PaletteTest, TheResourceFrameHoldsUntilOpen) {
    auto palette = MakePalette(false);
    const Int32 id = palette->GetId();
    EXPECT_EQ(Window(id).kind, HostWindowKind::Palette);
    EXPECT_EQ(Window(id).paletteGuid, GS::Guid("{64C15315-A30A-4B02-89FA-1C52B4123258}"));
    // Before Open, the window carries what its resource gives: the title "Search" and a 1250x800
    // frame, with the item inside it.
    EXPECT_EQ(Window(id).title.ToUtf8(), "Search");
    EXPECT_EQ(ClientSize(id), "1250x800");
    EXPECT_EQ(ItemSize(id), "1246x790");
    EXPECT_FALSE(palette->IsVisible());
}

TEST_F(PaletteTest, OpenLoadsRegistersSizesTitlesAndActivatesWithoutShowing) {
    auto palette = MakePalette(false);
    const Int32 id = palette->GetId();
    // Open begins events and activates the window but leaves it hidden. It sets client and minimum
    // to 1244x788 and the item to 1240x784.
    palette->Open(GS::UniString(Page), 1244, 788, GS::UniString("Update"));
    EXPECT_TRUE(Window(id).eventsBegun);
    EXPECT_TRUE(Window(id).active);
    EXPECT_FALSE(Window(id).visible);
    EXPECT_EQ(Window(id).title.ToUtf8(), "Update");
    EXPECT_EQ(ClientSize(id), "1244x788");
    EXPECT_EQ(MinSize(id), "1244x788");
    EXPECT_EQ(ItemSize(id), "1240x784");
    EXPECT_EQ(BrowserOf(id).url, Page);
    ASSERT_EQ(BrowserOf(id).objects.size(), 1u);
    EXPECT_EQ(BrowserOf(id).objects[0]->GetName().ToUtf8(), "ACAPI");
    // A palette built with hot keys enabled makes no hot-key calls.
    EXPECT_TRUE(Windows().HotKeyCalls().empty());
    // The page, once the host pumps, loads with the object in place.
    Windows().Pump(std::chrono::milliseconds(0));
    const auto page = browser->PageShowing(Page);
    ASSERT_NE(page, 0);
    // The loaded page sees the ACAPI object with its 12 members, and its viewport equals the
    // item's size.
    EXPECT_EQ(browser->pages[page].objects.at("ACAPI").size(), 12u);
    EXPECT_EQ(Size(browser->pages[page].width, browser->pages[page].height), "1240x784");
}

TEST_F(PaletteTest, ShowAndCloseAnswerWhetherTheyChangedAnything) {
    auto palette = MakePalette(false);
    palette->Open(GS::UniString(Page), 1244, 788, GS::UniString("Update"));
    // Show and Close return true only when they change visibility, so the second of each returns
    // false.
    EXPECT_TRUE(palette->Show());
    EXPECT_TRUE(palette->IsVisible());
    EXPECT_FALSE(palette->Show());
    EXPECT_TRUE(palette->Close());
    EXPECT_FALSE(palette->IsVisible());
    EXPECT_FALSE(palette->Close());
    EXPECT_FALSE(Window(palette->GetId()).visible);
}

TEST_F(PaletteTest, NavigateLoadsTheAddressWithItsSuffixAndKeepsTheRegisteredObject) {
    const GS::UniString query("?lang=nl");
    const std::pair<const GS::UniString*, const char*> cases[] = {
        {nullptr, "https://generator.veltrano.example/verify-textures"},
        {&query, "https://generator.veltrano.example/verify-textures?lang=nl"},
    };
    for (const auto& [suffix, expected] : cases) {
        auto palette = MakePalette(false);
        const Int32 id = palette->GetId();
        palette->Open(GS::UniString(Page), 1244, 788, GS::UniString("Update"));
        // Navigate loads again in the same item: two loads (Open and Navigate), one of them a
        // reload. The registered object is kept, not replaced. A null suffix leaves the address as
        // it is.
        palette->Navigate(GS::UniString(Page), suffix);
        EXPECT_EQ(BrowserOf(id).url, expected);
        EXPECT_EQ(BrowserOf(id).loads, 2);
        EXPECT_EQ(BrowserOf(id).reloads, 1);
        EXPECT_EQ(BrowserOf(id).objects.size(), 1u);
    }
}

TEST_F(PaletteTest, ResizeSetsMinimumAndClientSizeAndTheBrowserItemFourSmaller) {
    auto palette = MakePalette(false);
    const Int32 id = palette->GetId();
    palette->Open(GS::UniString(Page), 1244, 788, GS::UniString("Update"));
    // Resize sets client and minimum to the size asked and the item to 4 less each way: 596x396.
    palette->Resize(600, 400);
    EXPECT_EQ(ClientSize(id), "600x400");
    EXPECT_EQ(MinSize(id), "600x400");
    EXPECT_EQ(ItemSize(id), "596x396");
}

TEST_F(PaletteTest, TheCloseBoxHidesThePaletteWhichShowsAgainWithoutReloading) {
    auto palette = MakePalette(false);
    const Int32 id = palette->GetId();
    palette->Open(GS::UniString(Page), 1244, 788, GS::UniString("Update"));
    palette->Show();
    Windows().Pump(std::chrono::milliseconds(0));
    // The close box only hides the palette. Showing it again returns true, and the page has still
    // navigated just once.
    Windows().RequestClose(id);
    EXPECT_FALSE(palette->IsVisible());
    EXPECT_TRUE(palette->Show());
    Windows().Pump(std::chrono::milliseconds(0));
    EXPECT_EQ(browser->pages[browser->PageShowing(Page)].navigations.size(), 1u);
}

TEST_F(PaletteTest, TheUsersFrameChangeResizesTheBrowserItemInsideBrackets) {
    auto palette = MakePalette(false);
    const Int32 id = palette->GetId();
    palette->Open(GS::UniString(Page), 1244, 788, GS::UniString("Update"));
    // The width grows by 16: 1244+16=1260, and the item goes from 1240 to 1256. The client height
    // stays at 788, the minimum that Open set, while the item height drops by 8, from 784 to 776.
    Windows().UserResize(id, 16, -8);
    EXPECT_EQ(ClientSize(id), "1260x788");
    EXPECT_EQ(ItemSize(id), "1256x776");
    // The resize runs inside MoveResizeItems brackets: at least two calls are made, and the depth
    // is back to 0 afterwards.
    EXPECT_EQ(Window(id).moveResizeDepth, 0);
    EXPECT_GE(host.Calls().Count("HostWindowMoveResizeItems"), 2u);
}

TEST_F(PaletteTest, HotKeysAreTouchedOnlyWhenThePaletteDisablesThem) {
    for (const bool disable : {false, true}) {
        auto palette = MakePalette(disable);
        palette->Open(GS::UniString(Page), 1244, 788, GS::UniString("Update"));
        palette->Navigate(GS::UniString(Page), nullptr);
        Windows().RequestClose(palette->GetId());
    }
    // The first pass, with hot keys enabled, adds nothing, so all three calls come from the
    // palette built with disableHotKeys true.
    const std::vector<std::pair<bool, Int32>> expected = {{false, 0x8000}, {false, 0x8000}, {true, 0x8000}};
    EXPECT_EQ(Windows().HotKeyCalls(), expected);
}

TEST_F(PaletteTest, APageCallingAfterThePaletteIsGoneChangesNothing) {
    auto palette = MakePalette(false);
    palette->Open(GS::UniString(Page), 1244, 788, GS::UniString("Update"));
    Windows().Pump(std::chrono::milliseconds(0));
    const auto page = browser->PageShowing(Page);
    palette.reset();
    // After the palette is destroyed, both queued calls are still taken off by Pump, which reports
    // 2. None is answered, the host records no fault, and the page ends up closed.
    browser->QueueCall(page, "close");
    browser->QueueCall(page, "setWindowTitle",
                       hostsim::PageValue{hostsim::PageValue::String, "late", false, 0});
    EXPECT_EQ(Windows().Pump(std::chrono::milliseconds(0)), 2u);
    EXPECT_TRUE(browser->answers.empty());
    EXPECT_TRUE(host.Faults().empty());
    EXPECT_TRUE(browser->pages[page].closed);
}

} // namespace
