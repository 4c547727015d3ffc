/*
 * Keeps the simulated host's windows in a map by id, each with its items and the browser state of
 * its browser items. The add-on's entry points only record state and set pending flags, and Flush
 * later hands them to the engine: it opens the page, sets the viewport, installs objects and
 * navigates. Pump flushes, then takes the pages' calls and delivers them to the registered
 * objects; RunModal, PumpUntil and Await are loops built around Pump. Every engine failure goes
 * through Fail, which closes one page through LosePage or drops the whole engine. Windows are
 * looked up again after anything that runs add-on code, since that code may destroy them.
 */
#include "hostsim/browser/WindowSystem.hpp"

#include <thread>

namespace hostsim {

namespace {

// How long one pump waits for calls in a modal loop or in PumpUntil; Pump also adds it to its own
// deadline as the grace turn.
constexpr std::chrono::milliseconds ModalTurn(20);
// How long one pump waits for calls while the host waits for a page's answer.
constexpr std::chrono::milliseconds AnswerTurn(2);
// The calls one pump takes whatever the time, so that a page's few calls made together are served together
// however slow the machine is at the moment.
constexpr std::size_t CallsPerPumpAtLeast = 16;

// Missing becomes a null Ref, so the function gets no argument. Undefined, Unreadable and NotJson
// all become a JS::Value built with no content.
GS::Ref<JS::Base> ToJs(const PageValue& value) {
    switch (value.kind) {
    case PageValue::Missing:
        return {};
    case PageValue::String:
        return GS::Ref<JS::Base>(new JS::Value(GS::UniString(value.text, GS::CC_UTF8)));
    case PageValue::Bool:
        return GS::Ref<JS::Base>(new JS::Value(value.flag));
    case PageValue::Number:
        return GS::Ref<JS::Base>(new JS::Value(value.number));
    case PageValue::Undefined:
    case PageValue::Unreadable:
    case PageValue::NotJson:
        break;
    }
    return GS::Ref<JS::Base>(new JS::Value());
}

// A null answer, or one that is not a JS::Value, stays Undefined, as does any value type the
// switch does not list.
PageValue FromJs(const GS::Ref<JS::Base>& answer) {
    PageValue result;
    result.kind = PageValue::Undefined;
    const auto value = answer.DynamicCast<JS::Value>();
    if (!value)
        return result;
    switch (value->GetType()) {
    case JS::Value::STRING:
        result.kind = PageValue::String;
        result.text = value->GetString().ToUtf8();
        break;
    case JS::Value::BOOL:
        result.kind = PageValue::Bool;
        result.flag = value->GetBool();
        break;
    case JS::Value::DOUBLE:
        result.kind = PageValue::Number;
        result.number = value->GetDouble();
        break;
    case JS::Value::UNDEFINED:
        break;
    }
    return result;
}

} // namespace

WindowSystem::WindowSystem(Report report, Report fault, RunPosted runPosted)
    : report_(std::move(report)), fault_(std::move(fault)), runPosted_(std::move(runPosted)) {}

WindowSystem::~WindowSystem() = default;

// Pages open only at a later Flush, and only for items that still have a load pending.
void WindowSystem::UseBrowser(std::unique_ptr<BrowserEngine> engine) {
    engine_ = std::move(engine);
}

WindowState* WindowSystem::Get(Int32 windowId) {
    const auto found = windows_.find(windowId);
    return found != windows_.end() ? &found->second : nullptr;
}

const WindowState* WindowSystem::Find(Int32 windowId) const {
    const auto found = windows_.find(windowId);
    return found != windows_.end() ? &found->second : nullptr;
}

// The loop keeps the last match in id order. Ids only grow, so this is the window made most
// recently with that title.
const WindowState* WindowSystem::FindByTitle(const GS::UniString& title) const {
    const WindowState* result = nullptr;
    for (const auto& [id, window] : windows_) {
        if (window.title == title)
            result = &window;
    }
    return result;
}

// Ascending, the map's order.
std::vector<Int32> WindowSystem::WindowIds() const {
    std::vector<Int32> ids;
    for (const auto& [id, window] : windows_)
        ids.push_back(id);
    return ids;
}

BrowserItemState* WindowSystem::GetBrowser(Int32 windowId, Int16 itemId) {
    WindowState* window = Get(windowId);
    if (window == nullptr)
        return nullptr;
    const auto found = window->browsers.find(itemId);
    return found != window->browsers.end() ? &found->second : nullptr;
}

// A negative count, or a positive count with no item array, is refused before any id is used.
GSErrCode WindowSystem::Create(const HostWindowSetup& setup, Int32* windowId) {
    if (windowId == nullptr || setup.itemCount < 0 || (setup.itemCount > 0 && setup.items == nullptr))
        return HostErr_BadParameter;
    WindowState window;
    // Ids start at 1 and are never reused, even after Destroy.
    window.id = nextId_++;
    window.kind = setup.kind;
    window.resourceId = setup.resourceId;
    window.paletteGuid = setup.paletteGuid;
    window.title = setup.title;
    window.width = setup.width;
    window.height = setup.height;
    window.onEvent = setup.onEvent;
    for (Int32 i = 0; i < setup.itemCount; ++i) {
        const HostWindowItem& item = setup.items[i];
        // A repeated item id overwrites the earlier item; a browser-type item also gets its own
        // browser state.
        window.items[item.id] = WindowItemState{item.id, item.type, item.width, item.height};
        if (item.type == HostBrowserItemType)
            window.browsers[item.id] = BrowserItemState{};
    }
    *windowId = window.id;
    windows_.emplace(window.id, std::move(window));
    return NoError;
}

GSErrCode WindowSystem::Destroy(Int32 windowId) {
    WindowState* window = Get(windowId);
    if (window == nullptr)
        return HostErr_BadParameter;
    // The page ids are copied out first because erasing the window destroys the browser states
    // that hold them.
    std::vector<PageId> pages;
    for (auto& [itemId, browser] : window->browsers) {
        if (browser.page)
            pages.push_back(*browser.page);
    }
    // The objects go with the window: a page's late call finds nothing to run.
    windows_.erase(windowId);
    // Once the window is gone, a failure while closing finds no item showing the page, so
    // LosePage's report uses the generic "A page".
    if (engine_) {
        try {
            for (const PageId page : pages)
                engine_->ClosePage(page);
        } catch (const BrowserFailure& failure) {
            Fail(failure);
        }
    }
    return NoError;
}

GSErrCode WindowSystem::SetTitle(Int32 windowId, const GS::UniString& title) {
    WindowState* window = Get(windowId);
    if (window == nullptr)
        return HostErr_BadParameter;
    window->title = title;
    return NoError;
}

// The minimum only bounds UserResize; setting it does not change the current size.
GSErrCode WindowSystem::SetClientSize(Int32 windowId, Int32 width, Int32 height, bool minimum) {
    WindowState* window = Get(windowId);
    if (window == nullptr || width < 0 || height < 0)
        return HostErr_BadParameter;
    if (minimum) {
        window->minWidth = width;
        window->minHeight = height;
    } else {
        window->width = width;
        window->height = height;
    }
    return NoError;
}

GSErrCode WindowSystem::GetClientSize(Int32 windowId, Int32* width, Int32* height) {
    WindowState* window = Get(windowId);
    if (window == nullptr || width == nullptr || height == nullptr)
        return HostErr_BadParameter;
    *width = window->width;
    *height = window->height;
    return NoError;
}

GSErrCode WindowSystem::MoveResizeItems(Int32 windowId, bool begin) {
    WindowState* window = Get(windowId);
    // Begin and end nest like a counter; an end with no matching begin is refused, so the depth
    // never goes below zero.
    if (window == nullptr || (!begin && window->moveResizeDepth == 0))
        return HostErr_BadParameter;
    window->moveResizeDepth += begin ? 1 : -1;
    return NoError;
}

GSErrCode WindowSystem::SetVisible(Int32 windowId, bool visible, Int32 /*flags*/) {
    WindowState* window = Get(windowId);
    // Only palettes are shown and hidden here; a dialog's visibility follows RunModal.
    if (window == nullptr || window->kind != HostWindowKind::Palette)
        return HostErr_BadParameter;
    window->visible = visible;
    return NoError;
}

GSErrCode WindowSystem::IsVisible(Int32 windowId, bool* visible) {
    WindowState* window = Get(windowId);
    if (window == nullptr || visible == nullptr)
        return HostErr_BadParameter;
    *visible = window->visible;
    return NoError;
}

GSErrCode WindowSystem::Activate(Int32 windowId) {
    WindowState* window = Get(windowId);
    if (window == nullptr)
        return HostErr_BadParameter;
    window->active = true;
    return NoError;
}

GSErrCode WindowSystem::BeginEvents(Int32 windowId) {
    WindowState* window = Get(windowId);
    if (window == nullptr)
        return HostErr_BadParameter;
    window->eventsBegun = true;
    return NoError;
}

// Different dialogs can nest their loops through modalStack_, but a dialog already in its loop is
// refused. The Opened handler runs before the loop and may already close or destroy the dialog.
GSErrCode WindowSystem::RunModal(Int32 windowId, Int32* response) {
    WindowState* window = Get(windowId);
    if (window == nullptr || response == nullptr || window->kind != HostWindowKind::ModalDialog ||
        window->inModalLoop)
        return HostErr_BadParameter;
    window->inModalLoop = true;
    window->visible = true;
    window->closeResponse.reset();
    modalStack_.push_back(windowId);
    SendEvent(windowId, HostWindowEvent{HostWindowEvent::Opened, 0, 0, nullptr});

    const auto deadline = std::chrono::steady_clock::now() + modalTimeLimit_;
    // Looks the window up afresh on each test, because handlers, posted commands and the hook may
    // destroy it; a destroyed window counts as closed.
    const auto closed = [this, windowId] {
        const WindowState* current = Get(windowId);
        return current == nullptr || current->closeResponse.has_value();
    };
    // Each turn runs posted commands, then pumps the pages' calls, then calls the hook, checking
    // for closing between steps so that nothing runs after the dialog has closed.
    while (!closed()) {
        if (runPosted_)
            runPosted_();
        if (!closed())
            Pump(ModalTurn);
        if (!closed() && modalHook_)
            modalHook_(windowId);
        if (closed())
            break;
        // With neither an engine nor a hook, only the posted commands just run could have closed
        // the dialog, so the host closes it at once with response 0.
        if (!engine_ && !modalHook_) {
            report_("No browser shows the dialog \"" + Get(windowId)->title.ToUtf8() +
                    "\", so nothing can close it: the host closed it.");
            Get(windowId)->closeResponse = 0;
        } else if (std::chrono::steady_clock::now() > deadline) {
            report_("The dialog \"" + Get(windowId)->title.ToUtf8() +
                    "\" stayed open past the host's time limit: the host closed it.");
            Get(windowId)->closeResponse = 0;
        } else if (!engine_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Any nested RunModal has already popped its own entry, so the top of the stack is this
    // dialog.
    modalStack_.pop_back();
    WindowState* current = Get(windowId);
    // A dialog destroyed during its loop gives an error and leaves *response unwritten.
    if (current == nullptr)
        return HostErr_BadParameter;
    current->inModalLoop = false;
    current->visible = false;
    *response = current->closeResponse.value_or(0);
    return NoError;
}

GSErrCode WindowSystem::PostClose(Int32 windowId, Int32 response) {
    WindowState* window = Get(windowId);
    if (window == nullptr || window->kind != HostWindowKind::ModalDialog)
        return HostErr_BadParameter;
    // Outside its loop the request has nothing to end; the dialog closes at once the next time anyway.
    if (window->inModalLoop)
        window->closeResponse = response;
    return NoError;
}

// Negative sizes are clamped to 0, so -5 by 40 is stored as 0 by 40. A browser item also marks its
// viewport for the next Flush.
GSErrCode WindowSystem::ItemSetSize(Int32 windowId, Int16 itemId, Int32 width, Int32 height) {
    WindowState* window = Get(windowId);
    if (window == nullptr || window->items.count(itemId) == 0)
        return HostErr_BadParameter;
    auto& item = window->items[itemId];
    item.width = std::max<Int32>(width, 0);
    item.height = std::max<Int32>(height, 0);
    if (auto* browser = GetBrowser(windowId, itemId))
        browser->viewportPending = true;
    return NoError;
}

GSErrCode WindowSystem::ItemGetSize(Int32 windowId, Int16 itemId, Int32* width, Int32* height) {
    WindowState* window = Get(windowId);
    if (window == nullptr || window->items.count(itemId) == 0 || width == nullptr || height == nullptr)
        return HostErr_BadParameter;
    *width = window->items[itemId].width;
    *height = window->items[itemId].height;
    return NoError;
}

// Only records the load; Flush opens the page or navigates it.
GSErrCode WindowSystem::BrowserLoad(Int32 windowId, Int16 itemId, const GS::UniString& url) {
    BrowserItemState* browser = GetBrowser(windowId, itemId);
    if (browser == nullptr)
        return HostErr_BadParameter;
    browser->url = url.ToUtf8();
    ++browser->loads;
    browser->navigationPending = true;
    return NoError;
}

GSErrCode WindowSystem::BrowserReload(Int32 windowId, Int16 itemId) {
    BrowserItemState* browser = GetBrowser(windowId, itemId);
    if (browser == nullptr)
        return HostErr_BadParameter;
    ++browser->reloads;
    browser->navigationPending = true;
    return NoError;
}

// Registrations are appended and never replaced. Flush installs the latest object of each name,
// and DeliverCall searches newest first, so the two agree.
GSErrCode WindowSystem::BrowserRegisterObject(Int32 windowId, Int16 itemId,
                                              const GS::Ref<JS::Object>& object) {
    BrowserItemState* browser = GetBrowser(windowId, itemId);
    if (browser == nullptr || !object)
        return HostErr_BadParameter;
    browser->objects.push_back(object);
    browser->objectsPending = true;
    // A page already shown gets the object with its next document.
    browser->navigationPending = true;
    return NoError;
}

GSErrCode WindowSystem::BrowserDeleteCookies(Int32 windowId, Int16 itemId) {
    BrowserItemState* browser = GetBrowser(windowId, itemId);
    if (browser == nullptr)
        return HostErr_BadParameter;
    // The counter rises even without an engine.
    ++browser->cookieDeletions;
    if (engine_) {
        try {
            engine_->DeleteCookies();
        } catch (const BrowserFailure& failure) {
            Fail(failure);
        }
    }
    return NoError;
}

// The script is recorded even when it is refused. The flush runs first so that a pending load has
// its page before the script. An item that never got a URL has no page and gets HostErr_Refused.
GSErrCode WindowSystem::BrowserExecute(Int32 windowId, Int16 itemId, const GS::UniString& script) {
    BrowserItemState* browser = GetBrowser(windowId, itemId);
    if (browser == nullptr)
        return HostErr_BadParameter;
    browser->scripts.push_back(script.ToUtf8());
    Flush();
    browser = GetBrowser(windowId, itemId);
    if (browser == nullptr || !engine_ || !browser->page)
        return HostErr_Refused;
    try {
        engine_->Execute(*browser->page, script.ToUtf8());
    } catch (const BrowserFailure& failure) {
        Fail(failure);
        return HostErr_Refused;
    }
    return NoError;
}

GSErrCode WindowSystem::BrowserGetURL(Int32 windowId, Int16 itemId, GS::UniString* url) {
    BrowserItemState* browser = GetBrowser(windowId, itemId);
    if (browser == nullptr || url == nullptr)
        return HostErr_BadParameter;
    *url = GS::UniString();
    // A load not yet handed to the engine shows nothing yet; what counts is the document on screen.
    if (!engine_ || !browser->page)
        return NoError;
    try {
        *url = GS::UniString(engine_->CurrentAddress(*browser->page), GS::CC_UTF8);
    } catch (const BrowserFailure& failure) {
        Fail(failure);
        return HostErr_Refused;
    }
    return NoError;
}

// Only recorded, for HotKeyCalls.
GSErrCode WindowSystem::HotKeys(bool enable, Int32 flags) {
    hotKeyCalls_.emplace_back(enable, flags);
    return NoError;
}

void WindowSystem::SendEvent(Int32 windowId, HostWindowEvent event) {
    WindowState* window = Get(windowId);
    if (window == nullptr || !window->onEvent)
        return;
    // The handler is copied before the call because it may destroy the window, and with it the
    // onEvent member it runs from.
    const auto handler = window->onEvent;
    try {
        handler(event);
    } catch (...) {
        fault_("an exception left a window's event handler");
    }
}

// The handler may veto by clearing accept. The window is looked up after the event because the
// handler may have destroyed it. A dialog outside its loop is left as it is, and a palette is
// hidden.
void WindowSystem::RequestClose(Int32 windowId) {
    bool accept = true;
    SendEvent(windowId, HostWindowEvent{HostWindowEvent::CloseRequested, 0, 0, &accept});
    WindowState* window = Get(windowId);
    if (window == nullptr || !accept)
        return;
    if (window->kind == HostWindowKind::ModalDialog) {
        if (window->inModalLoop)
            window->closeResponse = 0;
    } else {
        window->visible = false;
    }
}

void WindowSystem::UserResize(Int32 windowId, Int32 horizontalChange, Int32 verticalChange) {
    WindowState* window = Get(windowId);
    if (window == nullptr)
        return;
    // Clamped to the minimum: width 300, minimum 200 and change -150 give 200. The events carry
    // the requested change, not the one applied.
    window->width = std::max(window->minWidth, window->width + horizontalChange);
    window->height = std::max(window->minHeight, window->height + verticalChange);
    const HostWindowEvent::Kind steps[] = {HostWindowEvent::ResizeEntered, HostWindowEvent::Resizing,
                                           HostWindowEvent::Resized, HostWindowEvent::ResizeExited};
    for (const auto kind : steps)
        SendEvent(windowId, HostWindowEvent{kind, horizontalChange, verticalChange, nullptr});
}

void WindowSystem::Flush() {
    if (!engine_)
        return;
    try {
        for (auto& [windowId, window] : windows_) {
            for (auto& [itemId, browser] : window.browsers) {
                // An item with no page and no pending load is skipped, so no page opens before a
                // first BrowserLoad.
                if (!browser.page && (browser.url.empty() || !browser.navigationPending))
                    continue;
                // The item always exists: Create makes the browser state only alongside its item.
                const auto& item = window.items[itemId];
                if (!browser.page) {
                    browser.page = engine_->OpenPage(item.width, item.height);
                    // OpenPage already takes the item's current size, so a pending viewport change
                    // is dropped.
                    browser.viewportPending = false;
                }
                if (browser.viewportPending) {
                    engine_->SetViewport(*browser.page, item.width, item.height);
                    browser.viewportPending = false;
                }
                if (browser.objectsPending) {
                    // The map keeps one object per name, the one registered last, and installs
                    // them in name order.
                    std::map<std::string, GS::Ref<JS::Object>> latest;
                    for (const auto& object : browser.objects)
                        latest[object->GetName().ToUtf8()] = object;
                    for (const auto& [name, object] : latest) {
                        std::vector<std::string> functions;
                        for (const auto& function : object->GetFunctions())
                            functions.push_back(function->GetName().ToUtf8());
                        engine_->InstallObject(*browser.page, name, functions);
                    }
                    browser.objectsPending = false;
                }
                if (browser.navigationPending && !browser.url.empty())
                    engine_->Navigate(*browser.page, browser.url);
                // The flag clears even when the URL is empty. If a failure stops the loop, the
                // items not yet reached keep their flags for the next Flush.
                browser.navigationPending = false;
            }
        }
    } catch (const BrowserFailure& failure) {
        Fail(failure);
    }
}

std::size_t WindowSystem::Pump(std::chrono::milliseconds wait) {
    Flush();
    if (!engine_)
        return 0;
    // Calls keep being taken for one turn past the wait at most: a page that calls without end must not
    // hold the host's loop, whose other work (posted commands, the modal hook, a script) goes on between
    // turns.
    const auto deadline = std::chrono::steady_clock::now() + wait + ModalTurn;
    std::size_t count = 0;
    try {
        auto next = wait;
        // engine_ is checked on each turn because DeliverCall or Flush may fail and drop it.
        while (engine_ && (count < CallsPerPumpAtLeast || std::chrono::steady_clock::now() < deadline)) {
            const auto call = engine_->WaitForCall(next);
            if (!call)
                break;
            DeliverCall(*call);
            ++count;
            // Only the first WaitForCall waits; later ones take just the calls already queued.
            next = std::chrono::milliseconds(0);
            // A delivered call may have loaded a page or registered an object, which is started
            // before the next call.
            Flush();
        }
        if (engine_)
            ReportLostCalls(engine_->TakePagesThatLostCalls(), false);
        if (engine_)
            ReportLostCalls(engine_->TakePagesThatSentOversizedCalls(), true);
    } catch (const BrowserFailure& failure) {
        Fail(failure);
    }
    return count;
}

// At the deadline it answers done() once more, so a predicate that became true on the last pump
// still counts.
bool WindowSystem::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeLimit) {
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        if (runPosted_)
            runPosted_();
        Pump(ModalTurn);
        // Without an engine Pump returns at once, so the 1 ms sleep keeps this loop from spinning.
        if (!engine_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void WindowSystem::DeliverCall(const PageCall& call) {
    GS::Ref<JS::Function> function;
    bool pageKnown = false;
    for (auto& [windowId, window] : windows_) {
        for (auto& [itemId, browser] : window.browsers) {
            if (!browser.page || *browser.page != call.page)
                continue;
            pageKnown = true;
            // The search stops at the newest object with the name, even if that object lacks the
            // function, the same object Flush installed.
            for (auto object = browser.objects.rbegin(); object != browser.objects.rend(); ++object) {
                if ((*object)->GetName().ToUtf8() == call.objectName) {
                    function = (*object)->FindFunction(GS::UniString(call.functionName, GS::CC_UTF8));
                    break;
                }
            }
        }
    }
    // A page whose window has gone has no one left to answer.
    if (!pageKnown)
        return;
    GS::Ref<JS::Base> answer;
    if (!function) {
        // Only a page that calls the raw binding by hand names a function the object does not have; it
        // still gets "no value", so that its Promise settles.
        report_("The page's call of " + call.objectName + "." + call.functionName +
                " was not delivered: the window has no such function.");
    } else if (call.argument.kind == PageValue::Unreadable || call.argument.kind == PageValue::NotJson) {
        // The engine has no value to hand the function, so the call cannot be delivered; the page still
        // gets its answer, the same "no value" a failing function gives, and the user learns why.
        report_("The page's call of " + call.objectName + "." + call.functionName + " was not delivered: " +
                (call.argument.kind == PageValue::NotJson
                     ? "its argument is not JSON."
                     : "its argument holds text that is not valid Unicode."));
    } else {
        try {
            // The function learns which document called, which need not be the one the window shows now.
            answer = function->Call(ToJs(call.argument),
                                    JS::CallOrigin{GS::UniString(call.documentAddress, GS::CC_UTF8)});
        } catch (...) {
            fault_("an exception left the function \"" + call.functionName + "\"");
        }
    }
    // The call may have closed the window, and with it the page.
    bool stillShown = false;
    // The function may have destroyed the window, so the page is looked for again. The answer goes
    // back only if some item still shows the page and the engine survived.
    for (const auto& [windowId, window] : windows_) {
        for (const auto& [itemId, browser] : window.browsers)
            stillShown = stillShown || (browser.page && *browser.page == call.page);
    }
    if (stillShown && engine_)
        engine_->Answer(call, FromJs(answer));
}

std::string WindowSystem::PageName(PageId page) const {
    for (const auto& [windowId, window] : windows_) {
        for (const auto& [itemId, browser] : window.browsers) {
            if (browser.page && *browser.page == page)
                return "The page in the window \"" + window.title.ToUtf8() + "\"";
        }
    }
    return "A page";
}

// Writes one report line per page the engine names.
void WindowSystem::ReportLostCalls(const std::vector<PageId>& pages, bool oversized) {
    for (const PageId page : pages) {
        report_(PageName(page) + (oversized ? " made a call larger than the host takes; it was dropped "
                                              "without an answer."
                                            : " made calls faster than the host could take them; the calls "
                                              "beyond those waiting were dropped without an answer."));
    }
}

void WindowSystem::Fail(const BrowserFailure& failure) {
    // A PageFailure costs only its own page.
    if (const auto* page = dynamic_cast<const PageFailure*>(&failure)) {
        LosePage(page->Page(), failure.what(), page->LoadLost());
        return;
    }
    report_(std::string("The browser failed: ") + failure.what());
    // Without the engine every page id means nothing, so all items and the system browser forget
    // theirs. Every dialog in its loop closes with response 0.
    engine_.reset();
    for (auto& [windowId, window] : windows_) {
        for (auto& [itemId, browser] : window.browsers)
            browser.page.reset();
        if (window.inModalLoop)
            window.closeResponse = 0;
    }
    systemPages_.clear();
}

void WindowSystem::LosePage(PageId page, const std::string& why, bool reload) {
    report_(PageName(page) + " failed and was closed: " + why + ".");
    for (auto& [windowId, window] : windows_) {
        bool shown = false;
        for (auto& [itemId, browser] : window.browsers) {
            if (browser.page && *browser.page == page) {
                browser.page.reset();
                // Nothing opens a page here until the add-on loads one again, unless the page failed to take
                // the load it was sent: that load goes on, on a new page. The new page gets the objects.
                browser.navigationPending = reload && !browser.url.empty();
                browser.viewportPending = false;
                browser.objectsPending = !browser.objects.empty();
                // The window has lost its page for good only when no new load is pending.
                shown = shown || !browser.navigationPending;
            }
        }
        // No page is left to close the dialog.
        if (shown && window.inModalLoop)
            window.closeResponse = 0;
    }
    std::erase_if(systemPages_, [&](const auto& shown) { return shown.first == page; });
    if (!engine_)
        return;
    try {
        // A PageFailure while closing is swallowed so that LosePage does not recurse into itself.
        engine_->ClosePage(page);
    } catch (const PageFailure&) {
        // Closing is the browser's own business, not the page's; nothing more to give up.
    } catch (const BrowserFailure& failure) {
        Fail(failure);
    }
}

// The flush gives a pending load its page first. The first item is the lowest item id with a page.
std::optional<PageId> WindowSystem::FirstPage(Int32 windowId) {
    Flush();
    WindowState* window = Get(windowId);
    if (window == nullptr || !engine_)
        return std::nullopt;
    for (const auto& [itemId, browser] : window->browsers) {
        if (browser.page)
            return browser.page;
    }
    return std::nullopt;
}

std::optional<std::string> WindowSystem::Evaluate(Int32 windowId, const std::string& expression) {
    const auto page = FirstPage(windowId);
    if (!page)
        return std::nullopt;
    return EvaluatePage(*page, expression);
}

std::optional<std::vector<unsigned char>> WindowSystem::Screenshot(Int32 windowId) {
    const auto page = FirstPage(windowId);
    if (!page)
        return std::nullopt;
    return ScreenshotPage(*page);
}

// The page is recorded before Navigate so that a PageFailure there removes it again through
// LosePage; the call then answers nothing.
std::optional<PageId> WindowSystem::OpenSystemPage(const std::string& url, int width, int height) {
    if (!engine_)
        return std::nullopt;
    try {
        const PageId page = engine_->OpenPage(width, height);
        systemPages_.emplace_back(page, url);
        engine_->Navigate(page, url);
        return page;
    } catch (const BrowserFailure& failure) {
        Fail(failure);
    }
    return std::nullopt;
}

std::optional<std::string> WindowSystem::Await(PageId page,
                                               const std::function<std::shared_ptr<LaterAnswer>()>& ask) {
    Flush();
    if (!engine_)
        return std::nullopt;
    std::shared_ptr<LaterAnswer> answer;
    try {
        answer = ask();
    } catch (const BrowserFailure& failure) {
        Fail(failure);
        return std::nullopt;
    }
    // The other windows' calls are served meanwhile; the page's own wait, as they would while the host waits
    // for it. The engine sets the answer, empty when the page fails (it does not answer in time) or goes; the
    // pumps tell the host of such a page.
    while (!answer->Ready() && engine_) {
        // The asked page's calls are held only for the length of one pump. Between pumps and after
        // the wait, they flow again.
        engine_->HoldCalls(page);
        Pump(AnswerTurn);
        if (engine_)
            engine_->HoldCalls(std::nullopt);
    }
    return answer->Value();
}

std::optional<std::string> WindowSystem::EvaluatePage(PageId page, const std::string& expression) {
    return Await(page, [&] { return engine_->EvaluateLater(page, expression); });
}

std::optional<std::vector<unsigned char>> WindowSystem::ScreenshotPage(PageId page) {
    const auto picture = Await(page, [&] { return engine_->ScreenshotLater(page); });
    if (!picture)
        return std::nullopt;
    // The picture's bytes arrive as the characters of a string and are copied into a byte vector.
    return std::vector<unsigned char>(picture->begin(), picture->end());
}

} // namespace hostsim
