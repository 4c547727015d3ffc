#pragma once

#include "HostInterface/ProjectRecords.hpp"

#include <string>
#include <vector>

namespace hostsim {

// One storey: its index (elements name their storey by it), the number the user gave it, its level.
struct StoreyDefinition {
    Int16 index = 0;
    Int16 number = 0;
    double level = 0.0;
    std::string name;
    bool operator==(const StoreyDefinition& other) const = default;
};

// The project's storeys, kept in index order.
class ProjectStoreys {
public:
    // Adds the storey, or replaces the one with the same index.
    void Put(StoreyDefinition storey);
    const std::vector<StoreyDefinition>& All() const { return storeys_; }

    // The first and last index and a new handle of one record per storey, in index order; the caller frees
    // the handle. A project without storeys answers not found.
    GSErrCode Read(HostStoreyInfo* info) const;

private:
    std::vector<StoreyDefinition> storeys_;
};

} // namespace hostsim
