#pragma once

#include "controllers/IBrowserWindow.hpp"
#include "controllers/PaletteIdentifiers.hpp"

#include "DG/Browser.hpp"
#include "DG/Panel.hpp"
#include "GSRoot/Guid.hpp"

namespace zorvane::xdWebEngine {

// The fixed palette GUID of each window; the null GUID for any other value.
GS::Guid GetPaletteGuid(const PaletteIdentifiers& id);

// A browser window as a host palette: made once, shown and hidden again and again, and kept until the
// add-on unloads. Main thread only.
class BrowserPalette : public IBrowserWindow, public DG::Palette, public DG::PanelObserver {
public:
    BrowserPalette(Int64 resModule, short resId, const PaletteIdentifiers& id, bool disableHotKeys);
    ~BrowserPalette() override;

    void Prepare() override;
    // Loads the page, registers "ACAPI", sizes, titles and activates the palette; Show makes it visible.
    void Open(const GS::UniString& url, short width, short height, const GS::UniString& title) override;
    void Resize(short width, short height) override;
    void Navigate(const GS::UniString& url, const GS::UniString* suffix) override;
    void SetTitle(const GS::UniString& title) override;
    void DeleteAllCookies() override;
    bool ForwardToBrowser(const GS::UniString& script) override;
    bool IsVisible() override;
    // False, changing nothing, when the palette is already visible.
    bool Show() override;
    // False, changing nothing, when the palette is already hidden.
    bool Close() override;

    // The user's close box hides the palette; the add-on keeps it.
    void PanelCloseRequested(const DG::PanelCloseRequestEvent& event, bool* accept) override;
    void PanelResized(const DG::PanelResizeEvent& event) override;

private:
    DG::Browser browser;
    short width = 0;
    short height = 0;
    bool disableHotKeys;
};

} // namespace zorvane::xdWebEngine
