#pragma once

#include "GSRoot/Definitions.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "GSRoot/UniString.hpp"

// The host's resource manager. A module's resources (string lists, dialogs, its identifier) are compiled
// into the module; at load the module hands its table to the resource manager and receives a resource
// module handle, through which it and the host read those resources by type, id and item.

// A resource module handle: names whose resources a read means. 0 never names a module, and a handle stays
// invalid once its module has been unregistered (handles are not reused).
using GSResModule = Int64;
constexpr GSResModule InvalidResModule = 0;

// Four-character resource types, the first character in the highest byte.
constexpr UInt32 RSMakeType(const char (&code)[5]) {
    return (static_cast<UInt32>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<UInt32>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<UInt32>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<UInt32>(static_cast<unsigned char>(code[3]));
}
constexpr UInt32 RSStringListType = RSMakeType("STR#");
constexpr UInt32 RSDialogType = RSMakeType("GSDG");
constexpr UInt32 RSIdentifierType = RSMakeType("MDID");
// An icon: a PNG picture with alpha; the item is its size in pixels.
constexpr UInt32 RSIconType = RSMakeType("GICN");

// The string type that RSGetIndString_ParamAdapter reads: items of a string list.
constexpr int RSStringListItems = 0;

// One compiled-in resource. A string-list item has the type RSStringListType and its 1-based index; every
// other resource has index 0 and is read as a whole. String-list bytes are UTF-8.
struct RSResourceEntry {
    UInt32 type;
    Int32 id;
    Int32 index;
    const char* bytes;
    UInt32 size;
};

struct RSModuleTable {
    const char* moduleName;
    const RSResourceEntry* entries;
    UInt32 entryCount;
};

// Registers a module's resources; the manager keeps its own copy of the bytes, so the table need not
// outlive the call. Returns a new handle, or InvalidResModule for a table that is null or holds two entries
// with the same type, id and index.
GSResModule RSRegisterModule(const RSModuleTable& table);
// Forgets the module's resources; the handle fails every later read. Unknown handles are ignored.
void RSUnregisterModule(GSResModule module);
// The handle most recently registered under the name and still registered, or InvalidResModule. This is how
// the host finds the resources of a module it has loaded.
GSResModule RSFindModule(const char* moduleName);

// The module's image cache: the host draws a module's icons (menus, palettes) from it. A module's glue
// prepares it when the module loads and removes it when the module unloads; the host reads icons only from
// a module whose cache is prepared.
void RSInitModuleImageCache(GSResModule module);
void RSRemoveModuleImageCache(GSResModule module);
bool RSHasModuleImageCache(GSResModule module);

// Reads item `index` (1 is the first) of string list `listId` from the module into `text`. True on success;
// on failure (unknown handle, list or item, another string type) the text is made empty. `sourceFile` and
// `sourceLine` name the caller for the host's diagnostics only.
bool RSGetIndString_ParamAdapter(GS::UniString* text, Int32 listId, Int32 index, GSResModule module,
                                 int stringType = RSStringListItems, const char* sourceFile = nullptr,
                                 int sourceLine = 0);

// A new handle holding a copy of a whole resource's bytes (the caller frees it with BMKillHandle), or null
// when the module has no such resource or the handle is invalid.
GSHandle RSLoadResource(UInt32 type, GSResModule module, Int32 id);
// The same for a resource with an item number (an icon of one size).
GSHandle RSLoadResourceItem(UInt32 type, GSResModule module, Int32 id, Int32 item);
