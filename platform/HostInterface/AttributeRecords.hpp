#pragma once

#include "HostInterface/APIGuid.hpp"

#include "GSRoot/MemoryHandle.hpp"
#include "GSRoot/UniString.hpp"
#include "InputOutput/Location.hpp"

#include <functional>

// Attribute types.
constexpr Int32 HostAttributeType_Composite = 4;
constexpr Int32 HostAttributeType_Surface = 5;
constexpr Int32 HostAttributeType_BuildingMaterial = 12;

struct HostAttributeHeader {
    Int32 typeId = 0;
    Int32 index = 0;
    API_Guid guid{};
    char name[256] = {}; // 8-bit, system code page, zero-terminated
};

struct HostSurfaceFields {
    // The texture's image file, or null. A location the host puts here belongs to the caller.
    IO::Location* textureLocation = nullptr;
};

struct HostBuildingMaterialFields {
    // The brand that delivers the material. A text the caller places here for HostAttributeAdd becomes the
    // host's: the host takes it over and clears the field, also when the add fails. A text still in the
    // field after the call (a host without the operation) stays the caller's. Reads leave the field null.
    GS::UniString* manufacturer = nullptr;
    Int32 surfaceOverride = 0; // 1: the material shows its own surface (surfaceIndex)
    Int32 surfaceIndex = 0;
    double technicalValue13 = 0.0; // the article's technical value "KODE13"
    double technicalValue11 = 0.0; // the article's technical value "KODE11"
};

struct HostCompositeFields {
    Int16 skinCount = 0;
};

// An attribute: the header, and the fields of its type (the others stay zero).
struct HostAttribute {
    HostAttributeHeader header;
    HostSurfaceFields surface;
    HostBuildingMaterialFields buildingMaterial;
    HostCompositeFields composite;
};

// One skin of a composite.
struct HostCompositeSkin {
    Int32 buildingMaterialIndex = 0;
    double thickness = 0.0;
};

// What an attribute is made of beyond its record. The host allocates the arrays; the caller gives them back
// with HostAttributeFreeDefinitions.
struct HostAttributeDefinitions {
    HostCompositeSkin* compositeSkins = nullptr; // HostCompositeFields::skinCount of them
};

// The add-on's own data attached to an attribute. The caller frees the handle it gets from a read.
struct HostAttributeAddOnData {
    Int16 version = 0;
    UInt16 platformMarker = 0;
    GSHandle data = nullptr;
};

constexpr UInt16 HostPlatformMarker = 0x5757;

using HostAttributeVisitor = std::function<void(HostAttribute& attribute)>;
