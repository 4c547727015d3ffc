/*
 * Checks the window table that RegisterBrowserWindows puts into a PaletteController. Showing each
 * identifier must open a window of the listed kind, title, page address and client size. Modal
 * dialogs are observed from inside their modal loop through the window system's hook, which then
 * asks them to close so that Show returns. The palette never enters that loop, so it is inspected
 * after Show. Two more tests cover a dialog opened from inside another dialog's loop, and the
 * palette being hidden by its own page and shown again.
 */
#include "BrowserWindowTable.hpp"

#include "WindowTestFixture.hpp"

namespace {

using zorvane::controllers::PaletteController;
using zorvane::xdWebEngine::PaletteIdentifiers;

// One expected entry of the table: the identifier to show, the window's title, the page it loads,
// the host window kind, and the resource number the window is built from.
struct Row {
    PaletteIdentifiers id;
    const char* title;
    const char* address;
    HostWindowKind kind;
    Int16 resource;
};

const Row windowRows[] = {
    {PaletteIdentifiers::Config, "Config", "https://generator.veltrano.example/settings",
     HostWindowKind::ModalDialog, 32523},
    {PaletteIdentifiers::ShareData, "ShareData", "https://generator.veltrano.example/data-consent",
     HostWindowKind::ModalDialog, 32523},
    {PaletteIdentifiers::Import, "Import", "https://generator.veltrano.example/import-texture",
     HostWindowKind::ModalDialog, 32523},
    {PaletteIdentifiers::Update, "Update", "https://generator.veltrano.example/verify-textures",
     HostWindowKind::Palette, 32524},
    {PaletteIdentifiers::Msg, "Msg", "https://generator.veltrano.example/import-texture-complete",
     HostWindowKind::ModalDialog, 32523},
};

class WindowTableTest : public WindowTest {
protected:
    // Registration runs in the constructor, so the controller knows every window before any test
    // body calls Show.
    WindowTableTest() { zorvane::xdWebEngine::RegisterBrowserWindows(controller); }

    PaletteController controller;
};

TEST_F(WindowTableTest, EachWindowOpensOnItsPageWithItsTitleSizeAndKind) {
    for (const auto& row : windowRows) {
        std::string seen;
        // The hook runs only while a modal loop is on. It records title, address and client size,
        // then requests the close that ends the loop and lets Show return. For the palette it
        // never runs, so the branch below fills seen instead.
        Windows().SetModalHook([&](Int32 windowId) {
            const auto& window = Window(windowId);
            seen = window.title.ToUtf8() + " " + BrowserOf(windowId).url + " " + ClientSize(windowId);
            Windows().RequestClose(windowId);
        });
        controller.Show(row.id);
        if (row.kind == HostWindowKind::Palette) {
            const auto* palette = Windows().FindByTitle(GS::UniString(row.title));
            ASSERT_NE(palette, nullptr);
            EXPECT_TRUE(palette->visible);
            seen = palette->title.ToUtf8() + " " + BrowserOf(palette->id).url + " " + ClientSize(palette->id);
        }
        // Every window, dialog or palette, is expected at the same client size of 1244x788.
        EXPECT_EQ(seen, std::string(row.title) + " " + row.address + " 1244x788") << row.title;
        const auto* window = Windows().FindByTitle(GS::UniString(row.title));
        if (row.kind == HostWindowKind::Palette) {
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->kind, row.kind);
            EXPECT_EQ(window->resourceId, row.resource);
        } else {
            // A dialog lives for one showing.
            EXPECT_EQ(window, nullptr) << row.title;
        }
        EXPECT_EQ(zorvane::xdWebEngine::WindowPageAddress(row.id).ToUtf8(), row.address);
    }
    // No row may have produced a report, such as a browser failure or a dialog the host had to
    // close.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(WindowTableTest, AWindowShownFromADialogsPageOpensNestedAndTheOuterGoesOn) {
    std::vector<std::string> stacks;
    Windows().SetModalHook([&](Int32 windowId) {
        stacks.push_back(Window(windowId).title.ToUtf8() + " " +
                         std::to_string(Windows().ModalStack().size()));
        // The hook also runs for Msg, at stack depth 2. The title check keeps Msg from showing
        // itself again. The depth check keeps Import from reopening Msg once Msg's loop has ended,
        // so the log holds exactly "Import 1" and then "Msg 2".
        if (Window(windowId).title.ToUtf8() == "Import" && Windows().ModalStack().size() == 1)
            controller.Show(PaletteIdentifiers::Msg);
        Windows().RequestClose(windowId);
    });
    controller.Show(PaletteIdentifiers::Import);
    EXPECT_EQ(stacks, (std::vector<std::string>{"Import 1", "Msg 2"}));
    // Both dialogs are destroyed once their showing ends, so no window remains.
    EXPECT_TRUE(Windows().WindowIds().empty());
}

TEST_F(WindowTableTest, ThePalettesPageClosingItHidesItAndASecondCloseChangesNothing) {
    controller.Show(PaletteIdentifiers::Update);
    // One pump lets the page load, so PageShowing can find it.
    Windows().Pump(std::chrono::milliseconds(0));
    const auto* palette = Windows().FindByTitle(GS::UniString("Update"));
    ASSERT_NE(palette, nullptr);
    const auto page = browser->PageShowing("https://generator.veltrano.example/verify-textures");
    // The same call is queued twice. The first hides the palette; the second finds it already
    // hidden. Both are still answered, and the second answer is undefined.
    browser->QueueCall(page, "close");
    browser->QueueCall(page, "close");
    Windows().Pump(std::chrono::milliseconds(0));
    EXPECT_FALSE(palette->visible);
    ASSERT_EQ(browser->answers.size(), 2u);
    EXPECT_EQ(browser->answers[1].answer.kind, hostsim::PageValue::Undefined);
    // The menu shows the same palette again, with the page it had.
    controller.Show(PaletteIdentifiers::Update);
    EXPECT_TRUE(palette->visible);
    // Showing again reuses the existing browser item, so its load count stays at the one load from
    // the first showing.
    EXPECT_EQ(BrowserOf(palette->id).loads, 1);
}

} // namespace
