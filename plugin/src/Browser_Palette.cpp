/*
 * Wraps a modeless host palette around a browser item. Each window id has a fixed palette GUID.
 * Open loads the page, registers "ACAPI" once, sizes, titles and activates the palette. Show and
 * Close only toggle visibility and report whether they changed it. The user's close request hides
 * the palette instead of destroying it. When constructed with disableHotKeys, hot keys are turned
 * off on Open and Navigate and back on at the user's close request.
 */
#include "Browser_Palette.hpp"

#include "BrowserJsObject.hpp"
#include "BrowserWindowParts.hpp"

namespace zorvane::xdWebEngine {

namespace {
// The host's value for the palette's showing and for its hot keys.
constexpr short ShowFlags = static_cast<short>(0x8000);
constexpr Int32 HotKeyFlags = 0x8000;
// Item id of the browser in the palette's layout resource.
constexpr short BrowserItem = 1;
} // namespace

// Each window id maps to its own constant GUID, which the palette base receives at construction.
GS::Guid GetPaletteGuid(const PaletteIdentifiers& id) {
    switch (id) {
    case PaletteIdentifiers::Config:
        return GS::Guid("{D3BF9EAF-E017-415B-B7A3-989712F11D48}");
    case PaletteIdentifiers::ShareData:
        return GS::Guid("{C6573C89-6F20-4736-994E-08AC6C91706F}");
    case PaletteIdentifiers::Import:
        return GS::Guid("{EE543C3A-114A-4983-B768-BB79BAC46153}");
    case PaletteIdentifiers::Update:
        return GS::Guid("{64C15315-A30A-4B02-89FA-1C52B4123258}");
    case PaletteIdentifiers::Msg:
        return GS::Guid("{5C3F3FC3-A54D-4CB4-BA83-A2FFC88A9075}");
    }
    // Reached only for a value outside the five ids.
    return GS::NULLGuid;
}

BrowserPalette::BrowserPalette(Int64 resModule, short resId, const PaletteIdentifiers& id,
                               bool disableHotKeys)
    : IBrowserWindow(true), DG::Palette(resModule, resId, resModule, GetPaletteGuid(id)), DG::PanelObserver(),
      browser(GetReference(), BrowserItem), disableHotKeys(disableHotKeys) {
    Attach(*this);
}

BrowserPalette::~BrowserPalette() {
    Detach(*this);
}

void BrowserPalette::Prepare() {}

void BrowserPalette::Open(const GS::UniString& url, short newWidth, short newHeight,
                          const GS::UniString& title) {
    // Event processing starts before loading, so the palette can take panel events from now on.
    BeginEventProcessing();
    ForwardUrlChanges(browser, *this);
    browser.LoadURL(url);
    // Registered only here; Navigate registers no new "ACAPI" object for the new page.
    RegisterJsObject(browser, GetResourceModule(), this, url);
    // Called before SetTitle and Activate, so the palette is sized before it is brought forward.
    Resize(newWidth, newHeight);
    SetTitle(title);
    Activate();
    if (disableHotKeys)
        DGDisableHotKeys(HotKeyFlags);
}

void BrowserPalette::Resize(short newWidth, short newHeight) {
    width = newWidth;
    height = newHeight;
    SetMinClientSize(width, height);
    SetClientSize(width, height, DG::Dialog::TopLeft, false);
    FitBrowser(browser, width, height);
}

void BrowserPalette::Navigate(const GS::UniString& url, const GS::UniString* suffix) {
    browser.LoadURL(suffix != nullptr ? url + *suffix : url);
    // As in the dialog, Reload refetches even an unchanged address.
    browser.Reload();
    // Turned off again after navigation as well as on Open.
    if (disableHotKeys)
        DGDisableHotKeys(HotKeyFlags);
}

void BrowserPalette::SetTitle(const GS::UniString& title) {
    DG::Dialog::SetTitle(title);
}

void BrowserPalette::DeleteAllCookies() {
    browser.DeleteAllCookies();
}

bool BrowserPalette::ForwardToBrowser(const GS::UniString& script) {
    return browser.ExecuteJS(script);
}

bool BrowserPalette::IsVisible() {
    return DG::ModelessBase::IsVisible();
}

bool BrowserPalette::Show() {
    // False means the palette was already visible and nothing changed.
    if (DG::ModelessBase::IsVisible())
        return false;
    DG::ModelessBase::Show(ShowFlags);
    return true;
}

bool BrowserPalette::Close() {
    // False when already hidden; this path leaves hot keys as they are.
    if (!DG::ModelessBase::IsVisible())
        return false;
    Hide();
    return true;
}

void BrowserPalette::PanelCloseRequested(const DG::PanelCloseRequestEvent& /*event*/, bool* accept) {
    // The palette is only hidden, so the same object and its page can be shown again.
    Hide();
    *accept = true;
    // Only this user close turns hot keys back on.
    if (disableHotKeys)
        DGEnableHotKeys(HotKeyFlags);
}

void BrowserPalette::PanelResized(const DG::PanelResizeEvent& event) {
    // The browser's resize is bracketed by these calls so the item moves as one batch.
    BeginMoveResizeItems();
    browser.Resize(event.GetHorizontalChange(), event.GetVerticalChange());
    EndMoveResizeItems();
}

} // namespace zorvane::xdWebEngine
