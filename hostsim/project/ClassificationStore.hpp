#pragma once

#include "hostsim/project/UndoHistory.hpp"

#include "HostInterface/PropertyRecords.hpp"

#include <optional>
#include <vector>

namespace hostsim {

// A classification item as the host keeps it; a root item has no parent.
struct StoredClassificationItem {
    HostClassificationItem record;
    API_Guid system{};
    API_Guid parent{};
};

// The project's classification systems and their items. A system is found by its GUID, or, when the
// record's GUID is null, by its name and edition version together; items by their GUID across all
// systems. The host gives a new system or item a GUID of its own unless the record brings one that is not
// taken; names, versions and item ids are the caller's.
class ClassificationStore {
public:
    explicit ClassificationStore(UndoHistory& history);
    ClassificationStore(const ClassificationStore&) = delete;
    ClassificationStore& operator=(const ClassificationStore&) = delete;

    GSErrCode ReadSystem(HostClassificationSystem* system) const;
    // Refused when a system of the same name and version exists.
    GSErrCode AddSystem(HostClassificationSystem* system);
    // The root items of the system, in their order.
    GSErrCode TopItems(const API_Guid* system, GS::Array<HostClassificationItem>* items) const;
    GSErrCode ReadItem(HostClassificationItem* item) const;
    // Adds the item under `parent` (a null GUID: at the root) before `nextSibling` (a null GUID: last).
    GSErrCode AddItem(HostClassificationItem* item, const API_Guid* system, const API_Guid* parent,
                      const API_Guid* nextSibling);

    const std::vector<HostClassificationSystem>& Systems() const { return systems_; }
    // Every item of every system; the items of one parent stand in their order.
    const std::vector<StoredClassificationItem>& Items() const { return items_; }
    const StoredClassificationItem* FindItem(const API_Guid& guid) const;
    const HostClassificationSystem* FindSystem(const API_Guid& guid) const;

private:
    bool GuidTaken(const API_Guid& guid) const;
    API_Guid NewGuid(const API_Guid& wanted) const;

    UndoHistory& history_;
    std::vector<HostClassificationSystem> systems_;
    std::vector<StoredClassificationItem> items_;
};

} // namespace hostsim
