#pragma once

#include "hostsim/project/UndoHistory.hpp"

#include "HostInterface/AttributeRecords.hpp"
#include "HostInterface/PropertyRecords.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/Pair.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hostsim {

// The add-on's own data on an attribute, as the host keeps it.
struct StoredAddOnData {
    Int16 version = 0;
    UInt16 platformMarker = 0;
    std::string bytes;
    bool operator==(const StoredAddOnData& other) const = default;
};

// A property value written to an attribute.
struct StoredPropertyValue {
    API_Guid definition{};
    HostVariant value;
};

// One attribute as the host keeps it. The fields of the other types stay at their defaults.
struct StoredAttribute {
    Int32 typeId = 0;
    Int32 index = 0;
    API_Guid guid{};
    std::string name; // 8-bit, system code page

    // Surfaces: the texture's image file, if any.
    std::optional<std::filesystem::path> texture;

    // Building materials.
    std::optional<GS::UniString> manufacturer;
    Int32 surfaceOverride = 0;
    Int32 surfaceIndex = 0;
    double technicalValue13 = 0.0;
    double technicalValue11 = 0.0;

    // Composites: the skins from one face to the other, each of a building material (by index).
    std::vector<HostCompositeSkin> skins;

    std::optional<StoredAddOnData> addOnData;
    // (classification system, item) pairs, at most one item per system.
    std::vector<GS::Pair<API_Guid, API_Guid>> classifications;
    // At most one value per property definition, in the order first written.
    std::vector<StoredPropertyValue> properties;
};

// The project's attributes by type: composites, surfaces and building materials. Indices start at 1 per type
// and are never given twice, so an index stays the attribute's for as long as it exists, also when others
// are taken back by an undo. Names are unique within a type, as the host requires.
//
// A new attribute type needs its type id in IsKnownType and its fields in StoredAttribute, FillRecord and
// the record-taking part of Add.
//
// Records the host fills belong to the caller with everything in them: a surface's texture location is
// a new location object that the caller deletes. Reads leave the building material's text field null;
// HostAttributeAdd takes over the text the caller puts there (see TakeManufacturer).
class AttributeStore {
public:
    explicit AttributeStore(UndoHistory& history);
    AttributeStore(const AttributeStore&) = delete;
    AttributeStore& operator=(const AttributeStore&) = delete;

    static bool IsKnownType(Int32 typeId);

    // Takes the building material's text out of the record and clears the field, whatever happens to the
    // add afterwards: the text is the host's from HostAttributeAdd on.
    static std::optional<GS::UniString> TakeManufacturer(HostAttribute& record);

    GSErrCode Count(Int32 typeId, Int32* count) const;
    // Calls the visitor with a filled record of each attribute of the type, in index order. The visitor may
    // add attributes; those of the visited type that it adds are not visited.
    GSErrCode ForEach(Int32 typeId, const HostAttributeVisitor& visitor) const;
    // Fills the record of the attribute named by its header's type and index.
    GSErrCode Read(HostAttribute* record) const;
    // Creates an attribute from the record (the manufacturer taken out of it before) and puts its index and
    // GUID into the record's header.
    GSErrCode Add(HostAttribute* record, std::optional<GS::UniString> manufacturer);

    // A composite's skins, in a new array that FreeDefinitions gives back. Only composites have definitions.
    GSErrCode ReadDefinitions(Int32 typeId, Int32 index, HostAttributeDefinitions* definitions) const;
    static GSErrCode FreeDefinitions(HostAttributeDefinitions* definitions);

    GSErrCode ReadAddOnData(const HostAttribute* record, HostAttributeAddOnData* data) const;
    GSErrCode WriteAddOnData(const HostAttribute* record, const HostAttributeAddOnData* data);

    // The attribute named by the record's header (type and index), or null.
    const StoredAttribute* Find(const HostAttribute* record) const;
    const StoredAttribute* Find(Int32 typeId, Int32 index) const;
    std::vector<const StoredAttribute*> OfType(Int32 typeId) const;

    // Changes of an attribute's classification and properties, kept undoable; the callers check the
    // classification items and property definitions.
    void SetClassification(Int32 typeId, Int32 index, const API_Guid& system, const API_Guid& item);
    void SetProperty(Int32 typeId, Int32 index, const API_Guid& definition, const HostVariant& value);

    // Puts an attribute in place as a test or a driver arranges the project; its index and GUID are given
    // out as for Add (those in `attribute` are ignored). Returns the index, or the error when the type is
    // unknown or the name empty or taken.
    GSErrCode Seed(StoredAttribute attribute, Int32* index = nullptr);
    // A surface with the name and, if given, the texture image file. Returns its index or the error.
    GSErrCode AddSurface(const std::string& name, std::optional<std::filesystem::path> texture,
                         Int32* index = nullptr);
    // A composite with the name and skins of the given building materials (an index may repeat). Returns its
    // index or the error; not found when a skin names no building material.
    GSErrCode AddComposite(const std::string& name, const std::vector<HostCompositeSkin>& skins,
                           Int32* index = nullptr);

private:
    StoredAttribute* FindMutable(Int32 typeId, Int32 index);
    bool NameTaken(Int32 typeId, const std::string& name) const;
    GSErrCode Insert(StoredAttribute attribute);
    static void FillRecord(const StoredAttribute& attribute, HostAttribute& record);

    UndoHistory& history_;
    std::map<Int32, std::map<Int32, StoredAttribute>> byType_;
    // Every attribute by its type and index, as the host's database finds one without a search; the map
    // keeps its elements in place, so the pointers stay good until the attribute goes.
    std::unordered_map<Int64, StoredAttribute*> byKey_;
    // The names in use per type, as the host's database finds a name without visiting every attribute.
    std::map<Int32, std::unordered_set<std::string>> names_;
    std::map<Int32, Int32> lastIndex_;
};

} // namespace hostsim
