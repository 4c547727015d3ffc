/*
 * Keeps zones and walls in lists in the order they are added, with a map from each GUID to its
 * list position so that a lookup by GUID does not scan the lists. An element added without a GUID
 * gets one from a counter that skips any GUID a zone or wall already has. Reading and measuring
 * find an element by GUID, trying zones before walls, and work out quantities from the geometry on
 * each call.
 */
#include "hostsim/project/BuildingElements.hpp"

#include "HostInterface/HostErrors.hpp"

#include <cmath>

namespace hostsim {

API_Guid BuildingElements::NextGuid() {
    // Deterministic, so that the order of elements and the texts built from them repeat from run to run.
    // A project read back from its file holds GUIDs made before; those are passed over.
    for (;;) {
        API_Guid guid;
        // The first byte is fixed and the last four bytes hold the counter, most significant
        // first: after 258 GUIDs have been made, bytes 14 and 15 are 0x01 and 0x02.
        guid.bytes[0] = 0xE1;
        // Incremented before use, so the first GUID carries 1, and a passed-over GUID still uses
        // up its number.
        ++made_;
        for (int i = 0; i < 4; ++i)
            guid.bytes[15 - i] = static_cast<std::uint8_t>(made_ >> (8 * i));
        if (FindZone(guid) == nullptr && FindWall(guid) == nullptr)
            return guid;
    }
}

API_Guid BuildingElements::AddZone(ZoneElement zone) {
    if (zone.guid == APINULLGuid)
        zone.guid = NextGuid();
    // try_emplace leaves an existing entry alone, which is how a repeated GUID keeps naming the
    // first element; the size is taken before the push, so it is the new element's index.
    zoneAt_.try_emplace(zone.guid, zones_.size());
    zones_.push_back(std::move(zone));
    return zones_.back().guid;
}

API_Guid BuildingElements::AddWall(WallElement wall) {
    if (wall.guid == APINULLGuid)
        wall.guid = NextGuid();
    wallAt_.try_emplace(wall.guid, walls_.size());
    walls_.push_back(wall);
    return wall.guid;
}

double BuildingElements::ZoneArea(const ZoneElement& zone) {
    double twice = 0.0;
    const std::size_t n = zone.outline.size();
    for (std::size_t i = 0; i < n; ++i) {
        const PlanPoint& a = zone.outline[i];
        const PlanPoint& b = zone.outline[(i + 1) % n];
        // Shoelace sum over the edges, the last point joining the first: the square (0,0), (2,0),
        // (2,2), (0,2) gives 0 + 4 + 4 + 0 = 8, half of which is its area 4. The absolute value
        // makes either direction of the outline work, and fewer than three points give 0.
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) / 2.0;
}

double BuildingElements::ZoneVolume(const ZoneElement& zone) {
    return ZoneArea(zone) * zone.height;
}

double BuildingElements::WallSurfaceArea(const WallElement& wall) {
    // One face only: a wall from (0,0) to (3,4) with height 2.5 is 5 long and gives 12.5.
    return std::hypot(wall.end.x - wall.start.x, wall.end.y - wall.start.y) * wall.height;
}

GSErrCode BuildingElements::Guids(Int32 typeId, GS::Array<API_Guid>* guids) const {
    if (guids == nullptr)
        return HostErr_BadParameter;
    // Cleared first, so an unknown type id returns an empty list with NoError rather than the
    // caller's old contents.
    guids->Clear();
    if (typeId == HostElementType_Zone)
        for (const auto& zone : zones_)
            guids->Push(zone.guid);
    if (typeId == HostElementType_Wall)
        for (const auto& wall : walls_)
            guids->Push(wall.guid);
    return NoError;
}

const ZoneElement* BuildingElements::FindZone(const API_Guid& guid) const {
    const auto found = zoneAt_.find(guid);
    return found == zoneAt_.end() ? nullptr : &zones_[found->second];
}

const WallElement* BuildingElements::FindWall(const API_Guid& guid) const {
    const auto found = wallAt_.find(guid);
    return found == wallAt_.end() ? nullptr : &walls_[found->second];
}

GSErrCode BuildingElements::ReadHeader(HostElementHeader* header) const {
    if (header == nullptr)
        return HostErr_BadParameter;
    // Zones are tried first, so a GUID held by both a zone and a wall reads as the zone; when
    // nothing has the GUID the header is left as it was.
    if (const ZoneElement* zone = FindZone(header->guid)) {
        header->typeId = HostElementType_Zone;
        header->storey = zone->storey;
        return NoError;
    }
    if (const WallElement* wall = FindWall(header->guid)) {
        header->typeId = HostElementType_Wall;
        header->storey = wall->storey;
        return NoError;
    }
    return HostErr_NotFound;
}

GSErrCode BuildingElements::Read(HostElement* element) const {
    if (element == nullptr)
        return HostErr_BadParameter;
    const GSErrCode err = ReadHeader(&element->header);
    if (err != NoError)
        return err;
    // Reset so that a zone comes back with empty wall fields rather than what the record held
    // before.
    element->wall = HostWallFields{};
    if (const WallElement* wall = FindWall(element->header.guid))
        element->wall = HostWallFields{wall->buildingMaterialIndex, wall->compositeIndex};
    return NoError;
}

GSErrCode BuildingElements::Measure(const API_Guid& guid, HostQuantities* quantities,
                                    const HostQuantityMask& mask) const {
    if (quantities == nullptr)
        return HostErr_BadParameter;
    // Only the selected fields of the element's own kind are written; a zone leaves the wall
    // quantities untouched, and a wall the zone ones.
    if (const ZoneElement* zone = FindZone(guid)) {
        if (mask.zoneArea)
            quantities->zone.area = ZoneArea(*zone);
        if (mask.zoneVolume)
            quantities->zone.volume = ZoneVolume(*zone);
        return NoError;
    }
    if (const WallElement* wall = FindWall(guid)) {
        if (mask.wallSurfaceArea)
            quantities->wall.surfaceArea = WallSurfaceArea(*wall);
        return NoError;
    }
    return HostErr_NotFound;
}

} // namespace hostsim
