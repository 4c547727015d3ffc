/*
 * Browser helpers shared by BrowserDialog and BrowserPalette.
 */
#include "BrowserWindowParts.hpp"

namespace zorvane::xdWebEngine {

namespace {
constexpr short BrowserMargin = 4;
} // namespace

void ForwardUrlChanges(DG::Browser& browser, IBrowserWindow& window) {
    // Checked only now: a handler first set after this call is never forwarded.
    if (!window.urlChangeHandler)
        return;
    browser.onURLChange.Add(
        [&window](const DG::BrowserBase& source, const DG::BrowserURLChangeArg& argument) {
            // The handler is read at each change, so replacing it later takes effect.
            return window.urlChangeHandler(source, argument);
        });
}

void FitBrowser(DG::Browser& browser, short width, short height) {
    // Example: 1244 by 788 gives a browser of 1240 by 784.
    browser.SetSize(static_cast<short>(width - BrowserMargin), static_cast<short>(height - BrowserMargin));
}

} // namespace zorvane::xdWebEngine
