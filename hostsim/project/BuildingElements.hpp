#pragma once

#include "HostInterface/ElementRecords.hpp"

#include "GSRoot/Array.hpp"

#include <unordered_map>
#include <vector>

namespace hostsim {

struct PlanPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PlanPoint& other) const = default;
};

// A zone: a closed outline on its storey, raised by its height.
struct ZoneElement {
    API_Guid guid;
    Int16 storey = 0;
    std::vector<PlanPoint> outline;
    double height = 0.0;
    bool operator==(const ZoneElement& other) const = default;
};

// A straight wall from start to end on its storey, with either a building material or a composite (index
// 0: none).
struct WallElement {
    API_Guid guid;
    Int16 storey = 0;
    PlanPoint start;
    PlanPoint end;
    double height = 0.0;
    Int32 buildingMaterialIndex = 0;
    Int32 compositeIndex = 0;
    bool operator==(const WallElement& other) const = default;
};

// The project's walls and zones. Their quantities are worked out from their geometry whenever they are
// measured: a zone's area is the area its outline encloses and its volume that area times its height; a
// wall's surface area is one face, its length times its height.
class BuildingElements {
public:
    // Each gets a new GUID (in the order of adding) when it has none, and keeps the one it has otherwise.
    API_Guid AddZone(ZoneElement zone);
    API_Guid AddWall(WallElement wall);

    const std::vector<ZoneElement>& Zones() const { return zones_; }
    const std::vector<WallElement>& Walls() const { return walls_; }

    static double ZoneArea(const ZoneElement& zone);
    static double ZoneVolume(const ZoneElement& zone);
    static double WallSurfaceArea(const WallElement& wall);

    // The elements of the type in the order they were added; an unknown type gives an empty list.
    GSErrCode Guids(Int32 typeId, GS::Array<API_Guid>* guids) const;
    // By the header's GUID: its type and storey.
    GSErrCode ReadHeader(HostElementHeader* header) const;
    // By the header's GUID: the header and, for a wall, its material fields.
    GSErrCode Read(HostElement* element) const;
    // Fills the quantities that the mask selects and that the element has; leaves the others as they are.
    GSErrCode Measure(const API_Guid& guid, HostQuantities* quantities, const HostQuantityMask& mask) const;

private:
    API_Guid NextGuid();
    const ZoneElement* FindZone(const API_Guid& guid) const;
    const WallElement* FindWall(const API_Guid& guid) const;

    std::vector<ZoneElement> zones_;
    std::vector<WallElement> walls_;
    // Positions in the lists by GUID, as the host's database finds an element: a lookup must not cost what
    // the whole project costs. A GUID given twice names the first element that has it.
    std::unordered_map<API_Guid, std::size_t> zoneAt_;
    std::unordered_map<API_Guid, std::size_t> wallAt_;
    UInt32 made_ = 0;
};

} // namespace hostsim
