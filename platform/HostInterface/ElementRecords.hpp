#pragma once

#include "HostInterface/APIGuid.hpp"

#include "GSRoot/Definitions.hpp"

// Element types.
constexpr Int32 HostElementType_Wall = 1;
constexpr Int32 HostElementType_Zone = 17;

struct HostElementHeader {
    Int32 typeId = 0;
    API_Guid guid{};
    Int16 storey = 0; // the storey the element stands on
};

struct HostWallFields {
    Int32 buildingMaterialIndex = 0; // the material of a single-material wall
    Int32 compositeIndex = 0;        // the composite of a layered wall
};

struct HostElement {
    HostElementHeader header;
    HostWallFields wall;
};

// Options of a quantity calculation; all zero asks for the host's defaults.
struct HostQuantityParams {
    Int32 options = 0;
};

struct HostZoneQuantities {
    double area = 0.0;
    double volume = 0.0;
};

struct HostWallQuantities {
    double surfaceArea = 0.0;
};

struct HostQuantities {
    HostZoneQuantities zone;
    HostWallQuantities wall;
};

// Which quantities a calculation fills.
struct HostQuantityMask {
    bool zoneArea = false;
    bool zoneVolume = false;
    bool wallSurfaceArea = false;
};
