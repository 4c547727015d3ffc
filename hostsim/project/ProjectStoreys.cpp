/*
 * Keeps storey definitions sorted by index and hands them out as one handle of host storey
 * records, with the first and last index taken from the ends of that sorted list.
 */
#include "hostsim/project/ProjectStoreys.hpp"

#include "HostInterface/HostErrors.hpp"

#include <algorithm>
#include <cstring>

namespace hostsim {

void ProjectStoreys::Put(StoreyDefinition storey) {
    // Binary search for the first storey whose index is not below the new one: with indices -1, 0
    // and 2, putting 1 lands before 2, and putting 0 replaces storey 0.
    const auto at = std::lower_bound(storeys_.begin(), storeys_.end(), storey.index,
                                     [](const StoreyDefinition& s, Int16 index) { return s.index < index; });
    if (at != storeys_.end() && at->index == storey.index)
        *at = std::move(storey);
    else
        storeys_.insert(at, std::move(storey));
}

GSErrCode ProjectStoreys::Read(HostStoreyInfo* info) const {
    if (info == nullptr)
        return HostErr_BadParameter;
    // With no storeys there is no first or last index to report, so the call fails instead.
    if (storeys_.empty())
        return HostErr_NotFound;
    std::vector<HostStorey> records(storeys_.size());
    for (std::size_t i = 0; i < storeys_.size(); ++i) {
        records[i].index = storeys_[i].index;
        records[i].number = storeys_[i].number;
        records[i].level = storeys_[i].level;
        // Copies at most one byte less than the field holds, so the name never reaches the field's
        // last byte.
        const std::size_t length = std::min(storeys_[i].name.size(), sizeof records[i].name - 1);
        std::memcpy(records[i].name, storeys_[i].name.data(), length);
    }
    GSHandle handle = nullptr;
    const GSErrCode err =
        BMPtrToHandle(records.data(), &handle, static_cast<Int64>(records.size() * sizeof(HostStorey)));
    // On failure the info record is left unchanged.
    if (err != NoError)
        return err;
    // Put keeps the list sorted, so its ends are the lowest and highest indices.
    info->firstStorey = storeys_.front().index;
    info->lastStorey = storeys_.back().index;
    info->storeys = handle;
    return NoError;
}

} // namespace hostsim
