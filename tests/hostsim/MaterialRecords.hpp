#pragma once

#include "HostInterface/AttributeRecords.hpp"

#include <algorithm>
#include <cstring>

namespace zvtest {

// A building material's record as the add-on fills it in: its name, and the surface it overrides with.
inline HostAttribute MaterialRecord(const char* name, Int32 surfaceIndex) {
    HostAttribute record{};
    record.header.typeId = HostAttributeType_BuildingMaterial;
    const std::size_t length = std::min(std::strlen(name), sizeof record.header.name - 1);
    std::memcpy(record.header.name, name, length);
    record.header.name[length] = '\0';
    record.buildingMaterial.surfaceOverride = 1;
    record.buildingMaterial.surfaceIndex = surfaceIndex;
    return record;
}

} // namespace zvtest
