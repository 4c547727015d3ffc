/*
 * Fills the window, item, browser and hot-key slots of the host function table with lambdas that
 * capture nothing and reach all state through the context pointer. Each lambda casts that pointer
 * to the SimulatedHost, renders its input arguments as one space-separated text, and passes Enter
 * the operation tag, that text and a closure calling the matching method of windows_. The
 * closure's error code is what the slot returns. Output pointers are forwarded but never rendered.
 */
#include "hostsim/SimulatedHost.hpp"

#include "hostsim/HostOperation.hpp"

#include "HostInterface/HostErrors.hpp"
#include "JavascriptEngine/JSValues.hpp"

// The entry points of the window operations: each records the call, applies the test's failure plan and
// hands the work to the window system.

namespace hostsim {

namespace {

// The context must be the SimulatedHost that owns the table; the cast is unchecked.
SimulatedHost& Self(void* context) {
    return *static_cast<SimulatedHost*>(context);
}

// Int16 and Int32 arguments widen to long long. For example, {3, 640, 480} gives "3 640 480", and
// an empty list gives an empty text.
std::string Numbers(std::initializer_list<long long> values) {
    std::string text;
    for (const long long value : values) {
        // The separator goes only between values, never before the first one.
        if (!text.empty())
            text += ' ';
        text += std::to_string(value);
    }
    return text;
}

// Fixed words keep the record as true/false rather than 1/0.
std::string Bool(bool value) {
    return value ? "true" : "false";
}

} // namespace

void SimulatedHost::AddWindowEntries(HostFunctionTable& table) {
    table.windowCreate = [](void* context, const HostWindowSetup* setup, Int32* windowId) {
        SimulatedHost& self = Self(context);
        // A null setup is recorded as "null". Otherwise the kind is cast to int, so kind 2 with
        // resource 100 gives "2 100".
        const std::string arguments =
            setup == nullptr ? "null" : Numbers({static_cast<int>(setup->kind), setup->resourceId});
        return self.Enter(HostOperation::WindowCreate, arguments, [&] {
            // The null check sits inside the closure, so a null setup still goes through Enter and
            // yields HostErr_BadParameter there rather than bypassing it.
            return setup == nullptr ? HostErr_BadParameter : self.windows_->Create(*setup, windowId);
        });
    };
    table.windowDestroy = [](void* context, Int32 windowId) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::WindowDestroy, Numbers({windowId}),
                          [&] { return self.windows_->Destroy(windowId); });
    };
    table.windowSetTitle = [](void* context, Int32 windowId, const GS::UniString& title) {
        SimulatedHost& self = Self(context);
        // The title comes last, so spaces in it cannot shift the window id that precedes it.
        return self.Enter(HostOperation::WindowSetTitle, Numbers({windowId}) + " " + title.ToUtf8(),
                          [&] { return self.windows_->SetTitle(windowId, title); });
    };
    table.windowSetClientSize = [](void* context, Int32 windowId, Int32 width, Int32 height, bool minimum) {
        SimulatedHost& self = Self(context);
        // For example, window 7 set to 800 by 600 as a minimum is recorded as "7 800 600 true".
        return self.Enter(HostOperation::WindowSetClientSize,
                          Numbers({windowId, width, height}) + " " + Bool(minimum),
                          [&] { return self.windows_->SetClientSize(windowId, width, height, minimum); });
    };
    table.windowGetClientSize = [](void* context, Int32 windowId, Int32* width, Int32* height) {
        SimulatedHost& self = Self(context);
        // Only the window id is recorded; width and height are outputs and go unchecked to the
        // window system.
        return self.Enter(HostOperation::WindowGetClientSize, Numbers({windowId}),
                          [&] { return self.windows_->GetClientSize(windowId, width, height); });
    };
    table.windowMoveResizeItems = [](void* context, Int32 windowId, bool begin) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::WindowMoveResizeItems, Numbers({windowId}) + " " + Bool(begin),
                          [&] { return self.windows_->MoveResizeItems(windowId, begin); });
    };
    table.windowSetVisible = [](void* context, Int32 windowId, bool visible, Int32 flags) {
        SimulatedHost& self = Self(context);
        // Flags are recorded as a decimal number after the visibility word.
        return self.Enter(HostOperation::WindowSetVisible,
                          Numbers({windowId}) + " " + Bool(visible) + " " + std::to_string(flags),
                          [&] { return self.windows_->SetVisible(windowId, visible, flags); });
    };
    table.windowIsVisible = [](void* context, Int32 windowId, bool* visible) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::WindowIsVisible, Numbers({windowId}),
                          [&] { return self.windows_->IsVisible(windowId, visible); });
    };
    table.windowActivate = [](void* context, Int32 windowId) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::WindowActivate, Numbers({windowId}),
                          [&] { return self.windows_->Activate(windowId); });
    };
    table.windowBeginEvents = [](void* context, Int32 windowId) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::WindowBeginEvents, Numbers({windowId}),
                          [&] { return self.windows_->BeginEvents(windowId); });
    };
    table.windowRunModal = [](void* context, Int32 windowId, Int32* response) {
        SimulatedHost& self = Self(context);
        // The response pointer is an output and is forwarded as given.
        return self.Enter(HostOperation::WindowRunModal, Numbers({windowId}),
                          [&] { return self.windows_->RunModal(windowId, response); });
    };
    table.windowPostClose = [](void* context, Int32 windowId, Int32 response) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::WindowPostClose, Numbers({windowId, response}),
                          [&] { return self.windows_->PostClose(windowId, response); });
    };
    table.itemSetSize = [](void* context, Int32 windowId, Int16 itemId, Int32 width, Int32 height) {
        SimulatedHost& self = Self(context);
        // The Int16 item id widens like the other numbers, giving for example "4 12 200 100".
        return self.Enter(HostOperation::ItemSetSize, Numbers({windowId, itemId, width, height}),
                          [&] { return self.windows_->ItemSetSize(windowId, itemId, width, height); });
    };
    table.itemGetSize = [](void* context, Int32 windowId, Int16 itemId, Int32* width, Int32* height) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::ItemGetSize, Numbers({windowId, itemId}),
                          [&] { return self.windows_->ItemGetSize(windowId, itemId, width, height); });
    };
    table.browserLoad = [](void* context, Int32 windowId, Int16 itemId, const GS::UniString& url) {
        SimulatedHost& self = Self(context);
        // As with the title, the URL is placed last after the ids.
        return self.Enter(HostOperation::BrowserLoad, Numbers({windowId, itemId}) + " " + url.ToUtf8(),
                          [&] { return self.windows_->BrowserLoad(windowId, itemId, url); });
    };
    table.browserReload = [](void* context, Int32 windowId, Int16 itemId) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::BrowserReload, Numbers({windowId, itemId}),
                          [&] { return self.windows_->BrowserReload(windowId, itemId); });
    };
    table.browserRegisterObject = [](void* context, Int32 windowId, Int16 itemId,
                                     const GS::Ref<JS::Object>& object) {
        SimulatedHost& self = Self(context);
        // The name is read before Enter. A null object is recorded as "null" but is still
        // forwarded to BrowserRegisterObject unchanged.
        const std::string name = object ? object->GetName().ToUtf8() : std::string("null");
        return self.Enter(HostOperation::BrowserRegisterObject, Numbers({windowId, itemId}) + " " + name,
                          [&] { return self.windows_->BrowserRegisterObject(windowId, itemId, object); });
    };
    table.browserDeleteCookies = [](void* context, Int32 windowId, Int16 itemId) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::BrowserDeleteCookies, Numbers({windowId, itemId}),
                          [&] { return self.windows_->BrowserDeleteCookies(windowId, itemId); });
    };
    table.browserExecute = [](void* context, Int32 windowId, Int16 itemId, const GS::UniString& script) {
        SimulatedHost& self = Self(context);
        // Only the ids are recorded; the script text itself stays out of the record.
        return self.Enter(HostOperation::BrowserExecute, Numbers({windowId, itemId}),
                          [&] { return self.windows_->BrowserExecute(windowId, itemId, script); });
    };
    table.browserGetURL = [](void* context, Int32 windowId, Int16 itemId, GS::UniString* url) {
        SimulatedHost& self = Self(context);
        return self.Enter(HostOperation::BrowserGetURL, Numbers({windowId, itemId}),
                          [&] { return self.windows_->BrowserGetURL(windowId, itemId, url); });
    };
    table.hotKeys = [](void* context, bool enable, Int32 flags) {
        SimulatedHost& self = Self(context);
        // This slot has no window or item id: the record holds just the enable word and the flags.
        return self.Enter(HostOperation::HotKeys, Bool(enable) + " " + std::to_string(flags),
                          [&] { return self.windows_->HotKeys(enable, flags); });
    };
}

} // namespace hostsim
