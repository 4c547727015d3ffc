/*
 * Keeps property groups and definitions in two vectors, in the order they were added. Each add
 * checks its record, takes a GUID through NewGuid, appends a copy and gives UndoHistory an inverse
 * that erases the entry by that GUID. The caller's record gets the GUID only after the append, so
 * a refused call leaves the record as it came.
 */
#include "hostsim/project/PropertyStore.hpp"

#include "hostsim/project/FreeGuid.hpp"

#include "HostInterface/HostErrors.hpp"

#include <algorithm>

namespace hostsim {

PropertyStore::PropertyStore(UndoHistory& history) : history_(history) {}

GSErrCode PropertyStore::Groups(GS::Array<HostPropertyGroup>* groups) const {
    if (groups == nullptr)
        return HostErr_BadParameter;
    // Cleared first, so the array ends up holding only the store's groups, in the order they were
    // added, whatever it held before.
    groups->Clear();
    for (const HostPropertyGroup& group : groups_)
        groups->Push(group);
    return NoError;
}

GSErrCode PropertyStore::AddGroup(HostPropertyGroup* group) {
    if (group == nullptr || group->name.IsEmpty())
        return HostErr_BadParameter;
    HostPropertyGroup added = *group;
    // GuidTaken, handed to FreeGuid with the wish, looks through both vectors, so groups and
    // definitions are checked against one shared pool of GUIDs.
    added.guid = NewGuid(group->guid);
    groups_.push_back(added);
    // Erasing by GUID rather than by position stays right after later adds or undos have shifted
    // the vector.
    history_.Record([this, guid = added.guid] {
        std::erase_if(groups_, [&](const HostPropertyGroup& stored) { return stored.guid == guid; });
    });
    group->guid = added.guid;
    return NoError;
}

GSErrCode PropertyStore::Definitions(const API_Guid* group,
                                     GS::Array<HostPropertyDefinition>* definitions) const {
    if (group == nullptr || definitions == nullptr)
        return HostErr_BadParameter;
    if (std::none_of(groups_.begin(), groups_.end(),
                     [&](const HostPropertyGroup& stored) { return stored.guid == *group; }))
        return HostErr_NotFound;
    definitions->Clear();
    for (const HostPropertyDefinition& definition : definitions_)
        if (definition.groupGuid == *group)
            definitions->Push(definition);
    return NoError;
}

GSErrCode PropertyStore::AddDefinition(HostPropertyDefinition* definition) {
    // A default whose type differs from valueType is refused, and a definition whose group is not
    // in the store answers not found and adds nothing.
    if (definition == nullptr || definition->name.IsEmpty() ||
        definition->defaultValue.type != definition->valueType)
        return HostErr_BadParameter;
    if (std::none_of(groups_.begin(), groups_.end(),
                     [&](const HostPropertyGroup& stored) { return stored.guid == definition->groupGuid; }))
        return HostErr_NotFound;
    HostPropertyDefinition added = *definition;
    added.guid = NewGuid(definition->guid);
    definitions_.push_back(added);
    history_.Record([this, guid = added.guid] {
        std::erase_if(definitions_,
                      [&](const HostPropertyDefinition& stored) { return stored.guid == guid; });
    });
    definition->guid = added.guid;
    return NoError;
}

const HostPropertyDefinition* PropertyStore::FindDefinition(const API_Guid& guid) const {
    const auto found =
        std::find_if(definitions_.begin(), definitions_.end(),
                     [&](const HostPropertyDefinition& stored) { return stored.guid == guid; });
    // The pointer aims into definitions_ and is good only until the next add or undo changes that
    // vector.
    return found == definitions_.end() ? nullptr : &*found;
}

bool PropertyStore::GuidTaken(const API_Guid& guid) const {
    return FindDefinition(guid) != nullptr ||
           std::any_of(groups_.begin(), groups_.end(),
                       [&](const HostPropertyGroup& stored) { return stored.guid == guid; });
}

API_Guid PropertyStore::NewGuid(const API_Guid& wanted) const {
    return FreeGuid(wanted, [this](const API_Guid& guid) { return GuidTaken(guid); });
}

} // namespace hostsim
