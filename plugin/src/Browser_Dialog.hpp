#pragma once

#include "controllers/IBrowserWindow.hpp"

#include "DG/Browser.hpp"
#include "DG/Panel.hpp"

namespace zorvane::ui {

// A browser window as a modal host dialog: made for one showing, whose Show runs the host's modal loop
// until the dialog closes. The page's "ACAPI" calls run inside that loop. Main thread only.
class BrowserDialog : public DG::ModalDialog,
                      public zorvane::xdWebEngine::IBrowserWindow,
                      public DG::PanelObserver,
                      public DG::ButtonItemObserver {
public:
    BrowserDialog(Int64 resModule, short resId, Int64 iconResModule);
    ~BrowserDialog() override;

    void Prepare() override;
    // Titles the dialog, loads the page and registers "ACAPI"; the client size follows when it opens.
    void Open(const GS::UniString& url, short width, short height, const GS::UniString& title) override;
    void Resize(short width, short height) override;
    // Loads and reloads, then registers a new "ACAPI" object for the new page.
    void Navigate(const GS::UniString& url, const GS::UniString* suffix) override;
    void SetTitle(const GS::UniString& title) override;
    void DeleteAllCookies() override;
    bool ForwardToBrowser(const GS::UniString& script) override;
    // True only while Show runs the modal loop.
    bool IsVisible() override;
    // Returns once the dialog has closed.
    bool Show() override;
    // Asks the modal loop to end once the current call has returned.
    bool Close() override;

    void PanelOpened(const DG::PanelOpenEvent& event) override;
    void PanelResizing(const DG::PanelResizeEvent& event) override;
    void ButtonClicked(const DG::ButtonClickEvent& event) override;

private:
    DG::Browser browser;
    bool inModalLoop = false;
    short width = 0;
    short height = 0;
};

} // namespace zorvane::ui
