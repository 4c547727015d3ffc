/*
 * Wraps a host modal dialog around a browser item. Open loads the page, registers "ACAPI" and
 * stores the size. PanelOpened applies that size once the panel opens. Show blocks in Invoke until
 * a close request posted by Close or the close button ends the loop. The dialog observes its own
 * panel and button events.
 */
#include "Browser_Dialog.hpp"

#include "BrowserJsObject.hpp"
#include "BrowserWindowParts.hpp"

namespace zorvane::ui {

namespace {
// Dialog item ids of the browser and the close button in the layout resource.
constexpr short BrowserItem = 1;
constexpr short CloseButtonItem = 2;
} // namespace

BrowserDialog::BrowserDialog(Int64 resModule, short resId, Int64 iconResModule)
    : DG::ModalDialog(resModule, resId, iconResModule),
      IBrowserWindow(false), DG::PanelObserver(), DG::ButtonItemObserver(),
      browser(GetReference(), BrowserItem) {
    // Subscribes the dialog to its own panel and button events; the destructor undoes this.
    Attach(*this);
}

BrowserDialog::~BrowserDialog() {
    Detach(*this);
}

void BrowserDialog::Prepare() {}

void BrowserDialog::Open(const GS::UniString& url, short newWidth, short newHeight,
                         const GS::UniString& title) {
    // Each Open adds another forwarder, so Open is meant to run once per dialog.
    xdWebEngine::ForwardUrlChanges(browser, *this);
    DG::Dialog::SetTitle(title);
    width = newWidth;
    height = newHeight;
    // Only the minimum is set here; the actual client size is applied in PanelOpened.
    SetMinClientSize(width, height);
    browser.LoadURL(url);
    // The page's own address is the first one the new object acts for.
    xdWebEngine::RegisterJsObject(browser, GetResourceModule(), this, url);
}

void BrowserDialog::Resize(short newWidth, short newHeight) {
    width = newWidth;
    height = newHeight;
    SetMinClientSize(width, height);
    SetClientSize(width, height, DG::Dialog::TopLeft, false);
    xdWebEngine::FitBrowser(browser, width, height);
}

void BrowserDialog::Navigate(const GS::UniString& url, const GS::UniString* suffix) {
    // The suffix is appended as is, and the combined address is the one registered below.
    const GS::UniString address = suffix != nullptr ? url + *suffix : url;
    browser.LoadURL(address);
    // Reload follows LoadURL, so the page is fetched again even when the address is unchanged.
    browser.Reload();
    xdWebEngine::RegisterJsObject(browser, GetResourceModule(), this, address);
}

void BrowserDialog::SetTitle(const GS::UniString& title) {
    DG::Dialog::SetTitle(title);
}

void BrowserDialog::DeleteAllCookies() {
    browser.DeleteAllCookies();
}

bool BrowserDialog::ForwardToBrowser(const GS::UniString& script) {
    return browser.ExecuteJS(script);
}

bool BrowserDialog::IsVisible() {
    // Reports the modal loop, not the window's visibility, so it is false before Show and after it
    // returns.
    return inModalLoop;
}

bool BrowserDialog::Show() {
    // Set before Invoke, so page calls handled inside the loop see the dialog as visible.
    inModalLoop = true;
    Invoke();
    inModalLoop = false;
    return true;
}

bool BrowserDialog::Close() {
    // Only posts the request; the loop ends later. It returns true even when no loop runs.
    PostCloseRequest(Accept);
    return true;
}

void BrowserDialog::PanelOpened(const DG::PanelOpenEvent& /*event*/) {
    // The size stored by Open or Resize is applied here.
    SetClientSize(width, height, DG::Dialog::TopLeft, false);
    xdWebEngine::FitBrowser(browser, width, height);
}

void BrowserDialog::PanelResizing(const DG::PanelResizeEvent& event) {
    // The browser grows or shrinks by the change deltas, not to an absolute size.
    browser.Resize(event.GetHorizontalChange(), event.GetVerticalChange());
}

void BrowserDialog::ButtonClicked(const DG::ButtonClickEvent& event) {
    // Only the close button item ends the dialog; events without a source are ignored.
    if (event.GetSource() != nullptr && event.GetSource()->GetId() == CloseButtonItem)
        PostCloseRequest(Accept);
}

} // namespace zorvane::ui
