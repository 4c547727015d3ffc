/*
 * Records, under one mutex, what a loaded add-on has registered: its menus, declared commands and
 * their handlers, its selection and project-event watches, and each keep-loaded request.
 * Registering a duplicate gives HostErr_AlreadyExists. Targeting an unknown menu or undeclared
 * command gives HostErr_NotFound. Item calls find a menu through its item reference. Every
 * accessor returns a copy taken under the lock, so callers never hold pointers into the
 * containers. ForgetModule clears everything except the keep-loaded log.
 */
#include "hostsim/AddOnRegistry.hpp"

#include "HostInterface/HostErrors.hpp"

#include <algorithm>
#include <utility>

namespace hostsim {

namespace {
// Each of the add-on's menus has one item.
constexpr Int32 OnlyItem = 1;
} // namespace

void AddOnRegistry::SetResourceTextReader(ResourceTextReader reader) {
    std::lock_guard lock(mutex_);
    readText_ = std::move(reader);
}

const SimulatedMenu* AddOnRegistry::FindMenu(Int16 menuResId) const {
    // This is a linear search, and the first match is the only one because AddMenu refuses a
    // repeated resource id. The caller must already hold the lock.
    auto found = std::find_if(menus_.begin(), menus_.end(),
                              [&](const SimulatedMenu& menu) { return menu.menuResId == menuResId; });
    return found != menus_.end() ? &*found : nullptr;
}

SimulatedMenu* AddOnRegistry::FindMenu(Int16 menuResId) {
    // Reuses the const search; casting the result back is sound because `*this` is non-const here.
    return const_cast<SimulatedMenu*>(std::as_const(*this).FindMenu(menuResId));
}

const SimulatedMenu* AddOnRegistry::FindItem(const HostMenuItemRef* item) const {
    // A null reference, or any item index but 1, finds nothing; for example {menuResId 5,
    // itemIndex 2} returns null even when menu 5 exists.
    if (item == nullptr || item->itemIndex != OnlyItem)
        return nullptr;
    return FindMenu(item->menuResId);
}

SimulatedMenu* AddOnRegistry::FindItem(const HostMenuItemRef* item) {
    return const_cast<SimulatedMenu*>(std::as_const(*this).FindItem(item));
}

GSErrCode AddOnRegistry::AddMenu(Int16 menuResId, Int16 promptResId, Int32 position, Int32 flags) {
    std::lock_guard lock(mutex_);
    if (FindMenu(menuResId) != nullptr)
        return HostErr_AlreadyExists;
    // A new menu starts with empty item text, item flags 0 and no handler until SetMenuHandler.
    SimulatedMenu menu{menuResId, promptResId, position, flags, {}, 0, nullptr};
    if (readText_)
        menu.itemText = readText_(menuResId, 2).value_or(GS::UniString());
    menus_.push_back(menu);
    return NoError;
}

GSErrCode AddOnRegistry::DeclareCommand(GSType code, Int32 version) {
    std::lock_guard lock(mutex_);
    // Commands are told apart by the pair: the same code with another version is a separate
    // command.
    if (std::find(declared_.begin(), declared_.end(), std::pair(code, version)) != declared_.end())
        return HostErr_AlreadyExists;
    declared_.emplace_back(code, version);
    return NoError;
}

GSErrCode AddOnRegistry::SetMenuHandler(Int16 menuResId, HostMenuHandler handler) {
    std::lock_guard lock(mutex_);
    SimulatedMenu* menu = FindMenu(menuResId);
    if (menu == nullptr)
        return HostErr_NotFound;
    // A later call replaces the earlier handler, including with null.
    menu->handler = handler;
    return NoError;
}

GSErrCode AddOnRegistry::SetCommandHandler(GSType code, Int32 version, HostCommandHandler handler) {
    std::lock_guard lock(mutex_);
    // Only a declared command gets a handler, as the host dispatches only the commands it was told about.
    if (std::find(declared_.begin(), declared_.end(), std::pair(code, version)) == declared_.end())
        return HostErr_NotFound;
    // Setting a handler again for the same declared pair overwrites the earlier one.
    commandHandlers_[{code, version}] = handler;
    return NoError;
}

void AddOnRegistry::WatchSelection(HostSelectionHandler handler) {
    std::lock_guard lock(mutex_);
    selectionHandler_ = handler;
}

void AddOnRegistry::WatchProjectEvents(UInt32 mask, HostProjectEventHandler handler) {
    std::lock_guard lock(mutex_);
    // Each call replaces both mask and handler; masks from earlier calls are not combined.
    projectEventMask_ = mask;
    projectEventHandler_ = handler;
}

void AddOnRegistry::KeepLoaded(bool keep) {
    std::lock_guard lock(mutex_);
    // Every call is appended, including repeats of the same value, so the log keeps the full
    // order.
    keepLoaded_.push_back(keep);
}

void AddOnRegistry::ForgetModule() {
    std::lock_guard lock(mutex_);
    // The reader holds the module's resource handle, which is gone with the module.
    readText_ = nullptr;
    menus_.clear();
    declared_.clear();
    commandHandlers_.clear();
    selectionHandler_ = nullptr;
    projectEventHandler_ = nullptr;
    // keepLoaded_ is deliberately left untouched.
    projectEventMask_ = 0;
}

GSErrCode AddOnRegistry::ReadItemFlags(const HostMenuItemRef* item, Int32* flags) const {
    std::lock_guard lock(mutex_);
    const SimulatedMenu* menu = FindItem(item);
    if (menu == nullptr || flags == nullptr)
        return menu == nullptr ? HostErr_NotFound : HostErr_BadParameter;
    *flags = menu->itemFlags;
    return NoError;
}

GSErrCode AddOnRegistry::WriteItemFlags(const HostMenuItemRef* item, const Int32* flags) {
    std::lock_guard lock(mutex_);
    SimulatedMenu* menu = FindItem(item);
    if (menu == nullptr || flags == nullptr)
        return menu == nullptr ? HostErr_NotFound : HostErr_BadParameter;
    menu->itemFlags = *flags;
    return NoError;
}

GSErrCode AddOnRegistry::RetitleItem(const HostMenuItemRef* item, const GS::UniString& title) {
    std::lock_guard lock(mutex_);
    SimulatedMenu* menu = FindItem(item);
    if (menu == nullptr)
        return HostErr_NotFound;
    menu->itemText = title;
    return NoError;
}

std::vector<SimulatedMenu> AddOnRegistry::Menus() const {
    std::lock_guard lock(mutex_);
    return menus_;
}

std::optional<SimulatedMenu> AddOnRegistry::Menu(Int16 menuResId) const {
    std::lock_guard lock(mutex_);
    const SimulatedMenu* menu = FindMenu(menuResId);
    return menu != nullptr ? std::optional(*menu) : std::nullopt;
}

std::vector<std::pair<GSType, Int32>> AddOnRegistry::DeclaredCommands() const {
    std::lock_guard lock(mutex_);
    return declared_;
}

HostCommandHandler AddOnRegistry::CommandHandler(GSType code, Int32 version) const {
    std::lock_guard lock(mutex_);
    auto found = commandHandlers_.find({code, version});
    // Returns null both for a declared command with no handler and for one never declared.
    return found != commandHandlers_.end() ? found->second : nullptr;
}

HostSelectionHandler AddOnRegistry::SelectionHandler() const {
    std::lock_guard lock(mutex_);
    return selectionHandler_;
}

HostProjectEventHandler AddOnRegistry::ProjectEventHandler() const {
    std::lock_guard lock(mutex_);
    return projectEventHandler_;
}

UInt32 AddOnRegistry::ProjectEventMask() const {
    std::lock_guard lock(mutex_);
    return projectEventMask_;
}

std::vector<bool> AddOnRegistry::KeepLoadedRequests() const {
    std::lock_guard lock(mutex_);
    return keepLoaded_;
}

} // namespace hostsim
