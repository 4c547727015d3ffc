#pragma once

#include "HostInterface/APIGuid.hpp"

#include "GSRoot/Definitions.hpp"

// What the host hands a menu handler: the menu (by its string-list id) and the chosen item (1-based).
struct HostMenuParams {
    Int16 menuResId = 0;
    Int32 itemIndex = 0;
};

// Names one item of one of the add-on's menus.
struct HostMenuItemRef {
    Int16 menuResId = 0;
    Int32 itemIndex = 0;
};

// Bits of a menu item's flags.
constexpr Int32 HostMenuItemFlag_Checked = 2;

// What the host hands the selection handler. Kind 0 is an empty selection; the GUID names the selected
// element (the first one when there are several).
struct HostSelectionInfo {
    Int32 kind = 0;
    API_Guid guid{};
    Int32 elementCount = 0;
};

// Project events, one bit each; a handler is subscribed to a mask of them.
constexpr UInt32 HostProjectEvent_New = 0x1;
constexpr UInt32 HostProjectEvent_NewAndReset = 0x2;
constexpr UInt32 HostProjectEvent_Open = 0x4;
constexpr UInt32 HostProjectEvent_Save = 0x10;
constexpr UInt32 HostProjectEvent_SurfaceCheck = 0x80000;

using HostMenuHandler = GSErrCode (*)(const HostMenuParams* params);
using HostSelectionHandler = GSErrCode (*)(const HostSelectionInfo* selection);
using HostProjectEventHandler = GSErrCode (*)(UInt32 eventCode);
