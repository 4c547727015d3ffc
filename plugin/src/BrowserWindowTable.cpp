/*
 * Describes the five browser windows in one table and registers them with the PaletteController.
 * For each window it supplies a factory, a title, a page address and the shared size. The factory
 * makes a new window each time it runs. WindowPageAddress is also used by BrowserJsObject to list
 * the addresses the "ACAPI" object acts for.
 */
#include "BrowserWindowTable.hpp"

#include "Browser_Dialog.hpp"
#include "Browser_Palette.hpp"

#include "Resources.hpp"

#include <string>

namespace zorvane::xdWebEngine {

namespace {

// Layout resources in the host's resource module, one for all dialogs and one for the palette.
constexpr short DialogResource = 32523;
constexpr short PaletteResource = 32524;
// Every window is registered with this same size.
constexpr short WindowWidth = 1244;
constexpr short WindowHeight = 788;

struct WindowRow {
    PaletteIdentifiers id;
    const char* title;
    const char* path;
};

// In the order of registration.
constexpr WindowRow windowTable[] = {
    {PaletteIdentifiers::Config, "Config", "/settings"},
    {PaletteIdentifiers::Import, "Import", "/import-texture"},
    {PaletteIdentifiers::ShareData, "ShareData", "/data-consent"},
    {PaletteIdentifiers::Update, "Update", "/verify-textures"},
    {PaletteIdentifiers::Msg, "Msg", "/import-texture-complete"},
};

controllers::PaletteController::WindowPtr MakeWindow(PaletteIdentifiers id) {
    const Int64 module = HostResourceModule();
    // Only Update becomes a palette, made with hot keys left enabled; every other id gets a modal
    // dialog.
    if (id == PaletteIdentifiers::Update) {
        auto* palette = new BrowserPalette(module, PaletteResource, id, false);
        return std::shared_ptr<BrowserPalette>(palette);
    }
    // The host module serves both as the layout module and as the icon module.
    auto* dialog = new ui::BrowserDialog(module, DialogResource, module);
    return std::shared_ptr<ui::BrowserDialog>(dialog);
}

} // namespace

GS::UniString WindowPageAddress(const PaletteIdentifiers& id) {
    for (const auto& row : windowTable) {
        if (row.id == id)
            return GS::UniString(std::string("https://") + TextureGeneratorHost + row.path, GS::CC_System);
    }
    // Reached only for an id outside the table.
    return GS::UniString();
}

void RegisterBrowserWindows(controllers::PaletteController& controller) {
    // Registration follows the table order: Config, Import, ShareData, Update, Msg.
    for (const auto& row : windowTable) {
        const PaletteIdentifiers id = row.id;
        // The id is captured by value so each factory builds its own kind of window.
        controller.RegisterFactory(id, [id] { return MakeWindow(id); });
        controller.RegisterTitle(id, GS::UniString(row.title, GS::CC_System));
        // Computed once here; the provider answers the same copy every time.
        const GS::UniString address = WindowPageAddress(id);
        controller.RegisterUrlProvider(id, [address] { return address; });
        controller.RegisterSize(id, WindowWidth, WindowHeight);
    }
}

} // namespace zorvane::xdWebEngine
