#pragma once

#include "hostsim/project/UndoHistory.hpp"

#include "HostInterface/PropertyRecords.hpp"

#include <vector>

namespace hostsim {

// The project's property groups and property definitions. The host gives every new group and definition
// a GUID of its own (a GUID in the record is a wish it keeps when nothing has it). A definition belongs to
// an existing group and holds a default of its own value type; names and descriptions are the caller's.
class PropertyStore {
public:
    explicit PropertyStore(UndoHistory& history);
    PropertyStore(const PropertyStore&) = delete;
    PropertyStore& operator=(const PropertyStore&) = delete;

    GSErrCode Groups(GS::Array<HostPropertyGroup>* groups) const;
    GSErrCode AddGroup(HostPropertyGroup* group);
    // The group's definitions in the order they were added.
    GSErrCode Definitions(const API_Guid* group, GS::Array<HostPropertyDefinition>* definitions) const;
    GSErrCode AddDefinition(HostPropertyDefinition* definition);

    const std::vector<HostPropertyGroup>& AllGroups() const { return groups_; }
    const std::vector<HostPropertyDefinition>& AllDefinitions() const { return definitions_; }
    const HostPropertyDefinition* FindDefinition(const API_Guid& guid) const;

private:
    bool GuidTaken(const API_Guid& guid) const;
    API_Guid NewGuid(const API_Guid& wanted) const;

    UndoHistory& history_;
    std::vector<HostPropertyGroup> groups_;
    std::vector<HostPropertyDefinition> definitions_;
};

} // namespace hostsim
