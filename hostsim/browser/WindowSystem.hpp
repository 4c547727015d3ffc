#pragma once

#include "hostsim/browser/BrowserEngine.hpp"

#include "GSRoot/Ref.hpp"
#include "HostInterface/HostErrors.hpp"
#include "HostInterface/WindowRecords.hpp"
#include "JavascriptEngine/JSValues.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

// One embedded browser on a browser item.
struct BrowserItemState {
    std::string url;
    int loads = 0;
    int reloads = 0;
    int cookieDeletions = 0;
    std::vector<std::string> scripts;
    // The objects registered, oldest first; the page sees the last one of each name.
    std::vector<GS::Ref<JS::Object>> objects;
    std::optional<PageId> page;
    bool navigationPending = false;
    bool objectsPending = false;
    bool viewportPending = false;
};

struct WindowItemState {
    Int16 id = 0;
    Int16 type = 0;
    Int32 width = 0;
    Int32 height = 0;
};

// What the host keeps of one window an add-on made.
struct WindowState {
    Int32 id = 0;
    HostWindowKind kind = HostWindowKind::ModalDialog;
    Int16 resourceId = 0;
    GS::Guid paletteGuid;
    GS::UniString title;
    Int32 width = 0;
    Int32 height = 0;
    Int32 minWidth = 0;
    Int32 minHeight = 0;
    bool visible = false;
    bool active = false;
    bool eventsBegun = false;
    int moveResizeDepth = 0;
    bool inModalLoop = false;
    std::optional<Int32> closeResponse;
    std::map<Int16, WindowItemState> items;
    std::map<Int16, BrowserItemState> browsers;
    HostWindowEventHandler onEvent;
};

// The simulated host's windows: dialogs and palettes with their sizes, titles and visibility, and their
// embedded browsers, whose pages a browser engine shows. The pages' calls of registered objects run on the
// main thread whenever the host pumps its events: in its main loop and inside every modal loop.
//
// Without a browser engine the windows still keep all their state; their pages simply never load. A
// browser engine that fails is reported in the report window once and dropped; every modal dialog open
// then closes, since no page can close it any more. A page that fails alone (it does not answer in time,
// or its renderer crashed) is reported and closed, and only its window loses its page (a dialog showing it
// closes) until the add-on loads one again; when the page did not take a load the host had sent it, that load
// goes on at once on a new page. The host never waits on one page: what it asks a page (an expression's
// value, a picture) it waits for while it serves the other pages' calls.
class WindowSystem {
public:
    using Report = std::function<void(const std::string& text)>;
    using RunPosted = std::function<void()>;

    // `report` writes into the host's report window, `fault` records what the add-on did wrong (an
    // exception that left a function), `runPosted` runs the commands posted to the main loop.
    WindowSystem(Report report, Report fault, RunPosted runPosted);
    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    void UseBrowser(std::unique_ptr<BrowserEngine> engine);
    bool HasBrowser() const { return engine_ != nullptr; }

    // The window operations, one per host entry point.
    GSErrCode Create(const HostWindowSetup& setup, Int32* windowId);
    GSErrCode Destroy(Int32 windowId);
    GSErrCode SetTitle(Int32 windowId, const GS::UniString& title);
    GSErrCode SetClientSize(Int32 windowId, Int32 width, Int32 height, bool minimum);
    GSErrCode GetClientSize(Int32 windowId, Int32* width, Int32* height);
    GSErrCode MoveResizeItems(Int32 windowId, bool begin);
    GSErrCode SetVisible(Int32 windowId, bool visible, Int32 flags);
    GSErrCode IsVisible(Int32 windowId, bool* visible);
    GSErrCode Activate(Int32 windowId);
    GSErrCode BeginEvents(Int32 windowId);
    // Runs the modal loop until the dialog closes: posted commands, the pages' calls and the modal hook are
    // served meanwhile.
    GSErrCode RunModal(Int32 windowId, Int32* response);
    GSErrCode PostClose(Int32 windowId, Int32 response);
    GSErrCode ItemSetSize(Int32 windowId, Int16 itemId, Int32 width, Int32 height);
    GSErrCode ItemGetSize(Int32 windowId, Int16 itemId, Int32* width, Int32* height);
    GSErrCode BrowserLoad(Int32 windowId, Int16 itemId, const GS::UniString& url);
    GSErrCode BrowserReload(Int32 windowId, Int16 itemId);
    GSErrCode BrowserRegisterObject(Int32 windowId, Int16 itemId, const GS::Ref<JS::Object>& object);
    GSErrCode BrowserDeleteCookies(Int32 windowId, Int16 itemId);
    GSErrCode BrowserExecute(Int32 windowId, Int16 itemId, const GS::UniString& script);
    // The address of the document the item's page shows now; empty before its first document.
    GSErrCode BrowserGetURL(Int32 windowId, Int16 itemId, GS::UniString* url);
    GSErrCode HotKeys(bool enable, Int32 flags);

    // Starts pending loads and delivers the pages' calls that arrive within `wait`, going on for a turn
    // (20 ms) past it at most however many calls wait (a few calls are taken whatever the time). Returns how
    // many calls ran.
    std::size_t Pump(std::chrono::milliseconds wait);
    // Pumps until the predicate holds or the time is up; answers the predicate's last value.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeLimit);

    // Called on every turn of a modal loop with the dialog's id, so that a test (or the program) can act
    // while the dialog is up.
    void SetModalHook(std::function<void(Int32 windowId)> hook) { modalHook_ = std::move(hook); }
    // A modal dialog still open after this time is closed by the host, which reports it.
    void SetModalTimeLimit(std::chrono::milliseconds limit) { modalTimeLimit_ = limit; }

    // The user: the close box and dragging the frame.
    void RequestClose(Int32 windowId);
    void UserResize(Int32 windowId, Int32 horizontalChange, Int32 verticalChange);

    // Looking in.
    const WindowState* Find(Int32 windowId) const;
    // The window most recently made with this title, or null.
    const WindowState* FindByTitle(const GS::UniString& title) const;
    std::vector<Int32> WindowIds() const;
    // The ids of the modal dialogs whose loops run, outermost first.
    const std::vector<Int32>& ModalStack() const { return modalStack_; }
    const std::vector<std::pair<bool, Int32>>& HotKeyCalls() const { return hotKeyCalls_; }
    // The page of the window's first browser item: an expression's value as JSON text, and a PNG picture.
    // Nothing without a page or browser engine (a failure is reported).
    std::optional<std::string> Evaluate(Int32 windowId, const std::string& expression);
    std::optional<std::vector<unsigned char>> Screenshot(Int32 windowId);

    // The system browser: pages the host opens on its own (for the shell's "Open" of a web address) in the
    // same browser engine, with no object of the add-on's in them. Nothing without a browser engine.
    std::optional<PageId> OpenSystemPage(const std::string& url, int width = 1280, int height = 900);
    // The system browser's pages and the addresses they were opened with, oldest first.
    const std::vector<std::pair<PageId, std::string>>& SystemPages() const { return systemPages_; }
    // Any page of the engine: a window's or the system browser's.
    std::optional<std::string> EvaluatePage(PageId page, const std::string& expression);
    std::optional<std::vector<unsigned char>> ScreenshotPage(PageId page);

private:
    WindowState* Get(Int32 windowId);
    BrowserItemState* GetBrowser(Int32 windowId, Int16 itemId);
    void SendEvent(Int32 windowId, HostWindowEvent event);
    void Flush();
    void DeliverCall(const PageCall& call);
    // A failure of the browser ends every page; a failure of one page (PageFailure) ends that page alone.
    void Fail(const BrowserFailure& failure);
    // `reload`: the page did not take the load it was sent, which goes on on a new page.
    void LosePage(PageId page, const std::string& why, bool reload = false);
    // Asks the page and pumps until its answer comes (or the page or the browser failed), serving the other
    // pages' calls.
    std::optional<std::string> Await(PageId page, const std::function<std::shared_ptr<LaterAnswer>()>& ask);
    // Tells of each page whose calls the engine dropped for want of room, or for their size.
    void ReportLostCalls(const std::vector<PageId>& pages, bool oversized);
    // "The page in the window "...", for the report window.
    std::string PageName(PageId page) const;
    std::optional<PageId> FirstPage(Int32 windowId);

    Report report_;
    Report fault_;
    RunPosted runPosted_;
    std::unique_ptr<BrowserEngine> engine_;
    std::map<Int32, WindowState> windows_;
    Int32 nextId_ = 1;
    std::vector<Int32> modalStack_;
    std::vector<std::pair<PageId, std::string>> systemPages_;
    std::vector<std::pair<bool, Int32>> hotKeyCalls_;
    std::function<void(Int32)> modalHook_;
    std::chrono::milliseconds modalTimeLimit_ = std::chrono::minutes(10);
};

} // namespace hostsim
