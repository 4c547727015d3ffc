/*
 * Keeps classification systems and their items in two flat lists, each searched linearly by GUID.
 * An item holds the GUIDs of its system and parent, so the tree follows from those links and the
 * order among siblings from list order. Each add checks that the system, parent and next sibling
 * it names exist and belong together, takes a GUID free across both lists through FreeGuid, and
 * records an undo step in the shared history that removes the added entry by its GUID.
 */
#include "hostsim/project/ClassificationStore.hpp"

#include "hostsim/project/FreeGuid.hpp"

#include "HostInterface/HostErrors.hpp"

#include <algorithm>

namespace hostsim {

ClassificationStore::ClassificationStore(UndoHistory& history) : history_(history) {}

const HostClassificationSystem* ClassificationStore::FindSystem(const API_Guid& guid) const {
    const auto found =
        std::find_if(systems_.begin(), systems_.end(),
                     [&](const HostClassificationSystem& system) { return system.guid == guid; });
    return found == systems_.end() ? nullptr : &*found;
}

const StoredClassificationItem* ClassificationStore::FindItem(const API_Guid& guid) const {
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const StoredClassificationItem& item) {
        return item.record.guid == guid;
    });
    return found == items_.end() ? nullptr : &*found;
}

GSErrCode ClassificationStore::ReadSystem(HostClassificationSystem* system) const {
    if (system == nullptr)
        return HostErr_BadParameter;
    const HostClassificationSystem* found = nullptr;
    // A set GUID decides alone; name and edition version are compared only when the GUID is null,
    // and the first match in adding order wins.
    if (system->guid != APINULLGuid) {
        found = FindSystem(system->guid);
    } else {
        for (const HostClassificationSystem& candidate : systems_)
            if (candidate.name == system->name && candidate.editionVersion == system->editionVersion) {
                found = &candidate;
                break;
            }
    }
    if (found == nullptr)
        return HostErr_NotFound;
    *system = *found;
    return NoError;
}

GSErrCode ClassificationStore::AddSystem(HostClassificationSystem* system) {
    if (system == nullptr || system->name.IsEmpty())
        return HostErr_BadParameter;
    for (const HostClassificationSystem& existing : systems_)
        if (existing.name == system->name && existing.editionVersion == system->editionVersion)
            return HostErr_AlreadyExists;
    HostClassificationSystem added = *system;
    // The wish is checked against systems and items alike, so a new system never takes a GUID an
    // item already has.
    added.guid = NewGuid(system->guid);
    systems_.push_back(added);
    // The undo step removes by GUID rather than by position, so it still finds the system after
    // other entries have been added or removed.
    history_.Record([this, guid = added.guid] {
        std::erase_if(systems_, [&](const HostClassificationSystem& stored) { return stored.guid == guid; });
    });
    // The caller learns the GUID actually given, which differs from the wished one when that was
    // null or taken.
    system->guid = added.guid;
    return NoError;
}

GSErrCode ClassificationStore::TopItems(const API_Guid* system,
                                        GS::Array<HostClassificationItem>* items) const {
    if (system == nullptr || items == nullptr)
        return HostErr_BadParameter;
    if (FindSystem(*system) == nullptr)
        return HostErr_NotFound;
    items->Clear();
    for (const StoredClassificationItem& item : items_)
        if (item.system == *system && item.parent == APINULLGuid)
            items->Push(item.record);
    return NoError;
}

GSErrCode ClassificationStore::ReadItem(HostClassificationItem* item) const {
    if (item == nullptr)
        return HostErr_BadParameter;
    const StoredClassificationItem* found = FindItem(item->guid);
    if (found == nullptr)
        return HostErr_NotFound;
    *item = found->record;
    return NoError;
}

GSErrCode ClassificationStore::AddItem(HostClassificationItem* item, const API_Guid* system,
                                       const API_Guid* parent, const API_Guid* nextSibling) {
    if (item == nullptr || system == nullptr || item->id.IsEmpty())
        return HostErr_BadParameter;
    if (FindSystem(*system) == nullptr)
        return HostErr_NotFound;
    const API_Guid parentGuid = parent != nullptr ? *parent : APINULLGuid;
    if (parentGuid != APINULLGuid) {
        const StoredClassificationItem* parentItem = FindItem(parentGuid);
        // A parent from another system counts as not found, so an item's parent lies in the item's
        // own system.
        if (parentItem == nullptr || parentItem->system != *system)
            return HostErr_NotFound;
    }
    auto position = items_.end();
    if (nextSibling != nullptr && *nextSibling != APINULLGuid) {
        position = std::find_if(items_.begin(), items_.end(), [&](const StoredClassificationItem& stored) {
            return stored.record.guid == *nextSibling;
        });
        // The sibling must be a child of the same parent in the same system, so that the insertion
        // stays within that parent's order.
        if (position == items_.end() || position->system != *system || position->parent != parentGuid)
            return HostErr_NotFound;
    }
    StoredClassificationItem added{*item, *system, parentGuid};
    added.record.guid = NewGuid(item->guid);
    // Inserting before the sibling puts the new item just ahead of it among its siblings; with no
    // sibling given it goes to the end of the list and so comes last.
    items_.insert(position, added);
    history_.Record([this, guid = added.record.guid] {
        std::erase_if(items_,
                      [&](const StoredClassificationItem& stored) { return stored.record.guid == guid; });
    });
    item->guid = added.record.guid;
    return NoError;
}

bool ClassificationStore::GuidTaken(const API_Guid& guid) const {
    return FindSystem(guid) != nullptr || FindItem(guid) != nullptr;
}

API_Guid ClassificationStore::NewGuid(const API_Guid& wanted) const {
    return FreeGuid(wanted, [this](const API_Guid& guid) { return GuidTaken(guid); });
}

} // namespace hostsim
