#pragma once

#include "GSRoot/Definitions.hpp"
#include "GSRoot/Guid.hpp"
#include "GSRoot/Ref.hpp"
#include "GSRoot/UniString.hpp"

#include <functional>

namespace JS {
class Object;
}

// Records of the host's window operations: the dialogs and palettes an add-on opens, their items, and the
// embedded browser on a browser item.

// What the host tells a window's owner. The owner answers a close request through `accept`, which the
// host has set to true before the call.
struct HostWindowEvent {
    enum Kind : Int32 {
        Opened = 1,
        CloseRequested = 2,
        ResizeEntered = 3,
        Resizing = 4,
        Resized = 5,
        ResizeExited = 6,
    };
    Kind kind = Opened;
    Int32 horizontalChange = 0;
    Int32 verticalChange = 0;
    bool* accept = nullptr;
};
using HostWindowEventHandler = std::function<void(const HostWindowEvent& event)>;

enum class HostWindowKind : Int32 { ModalDialog = 1, Palette = 2 };

// One item of a window as its resource lays it out.
struct HostWindowItem {
    Int16 id = 0;
    Int16 type = 0;
    Int32 width = 0;
    Int32 height = 0;
};

// A window to make: its kind, where its resources are, its frame as the resource gives it, and who hears
// its events.
struct HostWindowSetup {
    HostWindowKind kind = HostWindowKind::ModalDialog;
    Int64 resourceModule = 0;
    Int16 resourceId = 0;
    Int64 iconResourceModule = 0;
    GS::Guid paletteGuid;
    GS::UniString title;
    Int32 width = 0;
    Int32 height = 0;
    const HostWindowItem* items = nullptr;
    Int32 itemCount = 0;
    HostWindowEventHandler onEvent;
};

// The item type of an embedded browser.
constexpr Int16 HostBrowserItemType = 25;
