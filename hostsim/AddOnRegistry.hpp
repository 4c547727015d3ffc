#pragma once

#include "HostInterface/CommandRecords.hpp"
#include "HostInterface/FourCharCode.hpp"
#include "HostInterface/MenuRecords.hpp"

#include "GSRoot/UniString.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace hostsim {

// One menu the add-on added: its string lists, where it asked to stand, and its one item.
struct SimulatedMenu {
    Int16 menuResId = 0;
    Int16 promptResId = 0;
    Int32 position = 0;
    Int32 flags = 0;
    GS::UniString itemText;
    Int32 itemFlags = 0;
    HostMenuHandler handler = nullptr;
};

// Reads item `item` of string list `listId` of the add-on's resources; empty when there is none.
using ResourceTextReader = std::function<std::optional<GS::UniString>(Int16 listId, Int16 item)>;

// What the add-on registered with the host: menus, commands and handlers, and its keep-loaded requests.
class AddOnRegistry {
public:
    // Where a new menu's item text comes from: item 2 of its string list, the command's default text.
    void SetResourceTextReader(ResourceTextReader reader);

    GSErrCode AddMenu(Int16 menuResId, Int16 promptResId, Int32 position, Int32 flags);
    GSErrCode DeclareCommand(GSType code, Int32 version);
    GSErrCode SetMenuHandler(Int16 menuResId, HostMenuHandler handler);
    GSErrCode SetCommandHandler(GSType code, Int32 version, HostCommandHandler handler);
    void WatchSelection(HostSelectionHandler handler);
    void WatchProjectEvents(UInt32 mask, HostProjectEventHandler handler);
    void KeepLoaded(bool keep);
    // Forgets everything the unloaded module registered: its menus with their texts and check marks, its
    // commands, every handler and watch, and where its resource texts came from. A module loaded again
    // registers anew in RegisterInterface and Initialize. The log of keep-loaded requests stays.
    void ForgetModule();

    GSErrCode ReadItemFlags(const HostMenuItemRef* item, Int32* flags) const;
    GSErrCode WriteItemFlags(const HostMenuItemRef* item, const Int32* flags);
    GSErrCode RetitleItem(const HostMenuItemRef* item, const GS::UniString& title);

    std::vector<SimulatedMenu> Menus() const;
    std::optional<SimulatedMenu> Menu(Int16 menuResId) const;
    std::vector<std::pair<GSType, Int32>> DeclaredCommands() const;
    HostCommandHandler CommandHandler(GSType code, Int32 version) const;
    HostSelectionHandler SelectionHandler() const;
    HostProjectEventHandler ProjectEventHandler() const;
    UInt32 ProjectEventMask() const;
    // Every HostKeepLoaded call's value, in order.
    std::vector<bool> KeepLoadedRequests() const;

private:
    // Needs the lock.
    SimulatedMenu* FindMenu(Int16 menuResId);
    const SimulatedMenu* FindMenu(Int16 menuResId) const;
    SimulatedMenu* FindItem(const HostMenuItemRef* item);
    const SimulatedMenu* FindItem(const HostMenuItemRef* item) const;

    mutable std::mutex mutex_;
    ResourceTextReader readText_;
    std::vector<SimulatedMenu> menus_;
    std::vector<std::pair<GSType, Int32>> declared_;
    std::map<std::pair<GSType, Int32>, HostCommandHandler> commandHandlers_;
    HostSelectionHandler selectionHandler_ = nullptr;
    HostProjectEventHandler projectEventHandler_ = nullptr;
    UInt32 projectEventMask_ = 0;
    std::vector<bool> keepLoaded_;
};

} // namespace hostsim
