/*
 * Keeps the simulated project's attributes in three indexes that change together: maps per type
 * ordered by index, a table of pointers by combined type and index, and the names in use per type.
 * Seed gives each new attribute the next index of its type and a new GUID. Insert then enters it
 * in all three indexes and records an undo step that removes it again. The setters of
 * classification, property and add-on data record the previous value before changing it. Reads
 * copy stored fields into host records, which then belong to the caller.
 */
#include "hostsim/project/AttributeStore.hpp"

#include "HostInterface/HostErrors.hpp"

#include "GSRoot/MemoryHandle.hpp"

#include <algorithm>
#include <cstring>

namespace hostsim {

namespace {

// One number for a type and an index, the key of the attribute lookup.
Int64 Key(Int32 typeId, Int32 index) {
    // The type goes in the high 32 bits and the index in the low 32. The index is cast to unsigned
    // first so a negative one does not sign-extend over the type: type 2 with index 5 gives
    // 0x0000000200000005, and index -1 gives 0x00000002FFFFFFFF.
    return (static_cast<Int64>(typeId) << 32) | static_cast<UInt32>(index);
}

std::string RecordName(const HostAttributeHeader& header) {
    // The header's name may fill its buffer without a terminator; strnlen stops at the buffer's
    // size.
    return std::string(header.name, strnlen(header.name, sizeof header.name));
}

} // namespace

AttributeStore::AttributeStore(UndoHistory& history) : history_(history) {}

bool AttributeStore::IsKnownType(Int32 typeId) {
    return typeId == HostAttributeType_Composite || typeId == HostAttributeType_Surface ||
           typeId == HostAttributeType_BuildingMaterial;
}

std::optional<GS::UniString> AttributeStore::TakeManufacturer(HostAttribute& record) {
    // The field is cleared before the null check, so the record never keeps a pointer to text the
    // store has taken over; the text is moved out and its object deleted.
    GS::UniString* text = record.buildingMaterial.manufacturer;
    record.buildingMaterial.manufacturer = nullptr;
    if (text == nullptr)
        return std::nullopt;
    std::optional<GS::UniString> taken(std::move(*text));
    delete text;
    return taken;
}

GSErrCode AttributeStore::Count(Int32 typeId, Int32* count) const {
    // An unknown type is an error, while a known type with no attributes yet counts 0.
    if (count == nullptr || !IsKnownType(typeId))
        return HostErr_BadParameter;
    const auto type = byType_.find(typeId);
    *count = type == byType_.end() ? 0 : static_cast<Int32>(type->second.size());
    return NoError;
}

GSErrCode AttributeStore::ForEach(Int32 typeId, const HostAttributeVisitor& visitor) const {
    if (!visitor || !IsKnownType(typeId))
        return HostErr_BadParameter;
    const auto type = byType_.find(typeId);
    if (type == byType_.end())
        return NoError;
    // The visitor may add attributes (and so change the map it sees); the indices are taken first.
    std::vector<Int32> indices;
    indices.reserve(type->second.size());
    for (const auto& [index, attribute] : type->second)
        indices.push_back(index);
    for (Int32 index : indices) {
        // Each saved index is looked up again, so attributes the visitor adds are not visited and
        // one no longer found is skipped.
        const StoredAttribute* attribute = Find(typeId, index);
        if (attribute == nullptr)
            continue;
        // A new record per attribute; for a surface with a texture, FillRecord puts a new location
        // object in it, which then belongs to whoever receives the record.
        HostAttribute record;
        FillRecord(*attribute, record);
        visitor(record);
    }
    return NoError;
}

GSErrCode AttributeStore::Read(HostAttribute* record) const {
    if (record == nullptr)
        return HostErr_BadParameter;
    const StoredAttribute* attribute = Find(record);
    if (attribute == nullptr)
        return HostErr_NotFound;
    *record = HostAttribute{};
    FillRecord(*attribute, *record);
    return NoError;
}

GSErrCode AttributeStore::Add(HostAttribute* record, std::optional<GS::UniString> manufacturer) {
    if (record == nullptr)
        return HostErr_BadParameter;
    StoredAttribute attribute;
    attribute.typeId = record->header.typeId;
    attribute.name = RecordName(record->header);
    // Only the fields of the record's own type are taken; a surface's texture location is copied
    // as a path and the location object stays the caller's.
    if (attribute.typeId == HostAttributeType_Surface) {
        if (record->surface.textureLocation != nullptr)
            attribute.texture = record->surface.textureLocation->ToPath();
    } else if (attribute.typeId == HostAttributeType_BuildingMaterial) {
        const HostBuildingMaterialFields& fields = record->buildingMaterial;
        // A building material that shows a surface of its own needs that surface.
        if (fields.surfaceOverride != 0 && Find(HostAttributeType_Surface, fields.surfaceIndex) == nullptr)
            return HostErr_NotFound;
        attribute.manufacturer = std::move(manufacturer);
        attribute.surfaceOverride = fields.surfaceOverride;
        attribute.surfaceIndex = fields.surfaceIndex;
        attribute.technicalValue13 = fields.technicalValue13;
        attribute.technicalValue11 = fields.technicalValue11;
    }
    Int32 index = 0;
    // Seed checks the type and the name and picks the index; on its error the store and the
    // record's header are left unchanged.
    if (const GSErrCode error = Seed(std::move(attribute), &index); error != NoError)
        return error;
    // The stored attribute is looked up again for the index and GUID that Seed gave it.
    const StoredAttribute* added = Find(record->header.typeId, index);
    record->header.index = added->index;
    record->header.guid = added->guid;
    return NoError;
}

GSErrCode AttributeStore::ReadAddOnData(const HostAttribute* record, HostAttributeAddOnData* data) const {
    if (record == nullptr || data == nullptr)
        return HostErr_BadParameter;
    const StoredAttribute* attribute = Find(record);
    if (attribute == nullptr || !attribute->addOnData)
        return HostErr_NotFound;
    // The bytes go out in a new handle of the stored size, which the caller then owns; a failed
    // allocation gives HostErr_Refused.
    GSHandle handle = BMAllocateHandle(static_cast<Int64>(attribute->addOnData->bytes.size()), 0, 0);
    if (handle == nullptr)
        return HostErr_Refused;
    std::memcpy(*handle, attribute->addOnData->bytes.data(), attribute->addOnData->bytes.size());
    data->version = attribute->addOnData->version;
    data->platformMarker = attribute->addOnData->platformMarker;
    data->data = handle;
    return NoError;
}

GSErrCode AttributeStore::WriteAddOnData(const HostAttribute* record, const HostAttributeAddOnData* data) {
    if (record == nullptr || data == nullptr)
        return HostErr_BadParameter;
    StoredAttribute* attribute = FindMutable(record->header.typeId, record->header.index);
    if (attribute == nullptr)
        return HostErr_NotFound;
    StoredAddOnData stored{data->version, data->platformMarker, {}};
    if (data->data != nullptr)
        stored.bytes.assign(*data->data, static_cast<std::size_t>(BMGetHandleSize(data->data)));
    // The undo step captures type and index rather than the pointer, plus the previous value,
    // which may be none. Undoing restores that state, and does nothing if the attribute is gone by
    // then.
    history_.Record(
        [this, typeId = attribute->typeId, index = attribute->index, before = attribute->addOnData] {
            if (StoredAttribute* changed = FindMutable(typeId, index))
                changed->addOnData = before;
        });
    attribute->addOnData = std::move(stored);
    return NoError;
}

const StoredAttribute* AttributeStore::Find(const HostAttribute* record) const {
    return record == nullptr ? nullptr : Find(record->header.typeId, record->header.index);
}

const StoredAttribute* AttributeStore::Find(Int32 typeId, Int32 index) const {
    const auto attribute = byKey_.find(Key(typeId, index));
    return attribute == byKey_.end() ? nullptr : attribute->second;
}

StoredAttribute* AttributeStore::FindMutable(Int32 typeId, Int32 index) {
    // The lookup is written once in the const Find; the stored attributes are not const objects,
    // so casting the const away is allowed.
    return const_cast<StoredAttribute*>(std::as_const(*this).Find(typeId, index));
}

std::vector<const StoredAttribute*> AttributeStore::OfType(Int32 typeId) const {
    std::vector<const StoredAttribute*> result;
    // The pointers refer to the map's elements in index order and stay usable until those
    // attributes are removed.
    if (const auto type = byType_.find(typeId); type != byType_.end())
        for (const auto& [index, attribute] : type->second)
            result.push_back(&attribute);
    return result;
}

void AttributeStore::SetClassification(Int32 typeId, Int32 index, const API_Guid& system,
                                       const API_Guid& item) {
    StoredAttribute* attribute = FindMutable(typeId, index);
    if (attribute == nullptr)
        return;
    // The whole list is saved before the change, so one undo gives back the list as it was,
    // including an item this call replaces.
    history_.Record([this, typeId, index, before = attribute->classifications] {
        if (StoredAttribute* changed = FindMutable(typeId, index))
            changed->classifications = before;
    });
    // One item per system: a new item of the same system takes the old one's place.
    auto& pairs = attribute->classifications;
    const auto same =
        std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == system; });
    if (same != pairs.end())
        same->second = item;
    else
        pairs.emplace_back(system, item);
}

void AttributeStore::SetProperty(Int32 typeId, Int32 index, const API_Guid& definition,
                                 const HostVariant& value) {
    StoredAttribute* attribute = FindMutable(typeId, index);
    if (attribute == nullptr)
        return;
    // As for classifications, the whole list is saved, so undo also brings back a value that this
    // call overwrites.
    history_.Record([this, typeId, index, before = attribute->properties] {
        if (StoredAttribute* changed = FindMutable(typeId, index))
            changed->properties = before;
    });
    auto& values = attribute->properties;
    const auto same = std::find_if(values.begin(), values.end(), [&](const StoredPropertyValue& stored) {
        return stored.definition == definition;
    });
    // A value for a definition already present is overwritten in its place; a new definition goes
    // to the end, which keeps the order of first writing.
    if (same != values.end())
        same->value = value;
    else
        values.push_back(StoredPropertyValue{definition, value});
}

GSErrCode AttributeStore::Seed(StoredAttribute attribute, Int32* index) {
    // The name must fit in the header's buffer with its terminator: a buffer of N bytes accepts at
    // most N-1 characters.
    if (!IsKnownType(attribute.typeId) || attribute.name.empty() ||
        attribute.name.size() >= sizeof(HostAttributeHeader::name))
        return HostErr_BadParameter;
    if (NameTaken(attribute.typeId, attribute.name))
        return HostErr_AlreadyExists;
    // The counter per type only grows, and undo never lowers it. Example: surfaces 1 and 2 are
    // added and 2 is undone; the next surface gets 3, not 2.
    attribute.index = ++lastIndex_[attribute.typeId];
    attribute.guid = GSGuid2APIGuid(GS::Guid::Generate());
    if (index != nullptr)
        *index = attribute.index;
    return Insert(std::move(attribute));
}

GSErrCode AttributeStore::AddSurface(const std::string& name, std::optional<std::filesystem::path> texture,
                                     Int32* index) {
    StoredAttribute surface;
    surface.typeId = HostAttributeType_Surface;
    surface.name = name;
    surface.texture = std::move(texture);
    return Seed(std::move(surface), index);
}

bool AttributeStore::NameTaken(Int32 typeId, const std::string& name) const {
    const auto type = names_.find(typeId);
    return type != names_.end() && type->second.contains(name);
}

GSErrCode AttributeStore::Insert(StoredAttribute attribute) {
    const Int32 typeId = attribute.typeId;
    const Int32 index = attribute.index;
    std::string name = attribute.name;
    names_[typeId].insert(name);
    // Indices only grow, so a new attribute goes to the end of its type's map.
    auto& ofType = byType_[typeId];
    // byKey_ points into the map's element, which std::map keeps in place until that element is
    // erased.
    const auto stored = ofType.emplace_hint(ofType.end(), index, std::move(attribute));
    byKey_[Key(typeId, index)] = &stored->second;
    // The undo step erases the attribute from all three indexes; the name is copied out because
    // the attribute itself has been moved into the map.
    history_.Record([this, typeId, index, name = std::move(name)] {
        byKey_.erase(Key(typeId, index));
        byType_[typeId].erase(index);
        names_[typeId].erase(name);
    });
    return NoError;
}

void AttributeStore::FillRecord(const StoredAttribute& attribute, HostAttribute& record) {
    record.header.typeId = attribute.typeId;
    record.header.index = attribute.index;
    record.header.guid = attribute.guid;
    // The buffer is zeroed and at most its size minus one bytes copied, so the name is always
    // terminated, cut short if it is longer.
    std::memset(record.header.name, 0, sizeof record.header.name);
    std::memcpy(record.header.name, attribute.name.data(),
                std::min(attribute.name.size(), sizeof record.header.name - 1));
    if (attribute.typeId == HostAttributeType_Surface) {
        if (attribute.texture)
            record.surface.textureLocation = new IO::Location(*attribute.texture);
    } else if (attribute.typeId == HostAttributeType_BuildingMaterial) {
        record.buildingMaterial.surfaceOverride = attribute.surfaceOverride;
        record.buildingMaterial.surfaceIndex = attribute.surfaceIndex;
        record.buildingMaterial.technicalValue13 = attribute.technicalValue13;
        record.buildingMaterial.technicalValue11 = attribute.technicalValue11;
    } else if (attribute.typeId == HostAttributeType_Composite) {
        record.composite.skinCount = static_cast<Int16>(attribute.skins.size());
    }
}

GSErrCode AttributeStore::ReadDefinitions(Int32 typeId, Int32 index,
                                          HostAttributeDefinitions* definitions) const {
    // Only composites have definitions; any other type is a bad parameter rather than not found.
    if (definitions == nullptr || typeId != HostAttributeType_Composite)
        return HostErr_BadParameter;
    const StoredAttribute* composite = Find(typeId, index);
    if (composite == nullptr)
        return HostErr_NotFound;
    // At least one element is allocated, so a composite with no skins still gets an array that
    // FreeDefinitions deletes.
    definitions->compositeSkins = new HostCompositeSkin[std::max<std::size_t>(composite->skins.size(), 1)];
    std::copy(composite->skins.begin(), composite->skins.end(), definitions->compositeSkins);
    return NoError;
}

GSErrCode AttributeStore::FreeDefinitions(HostAttributeDefinitions* definitions) {
    if (definitions == nullptr)
        return HostErr_BadParameter;
    // delete[] matches the new[] in ReadDefinitions; the pointer is cleared, so freeing the same
    // definitions again deletes null.
    delete[] definitions->compositeSkins;
    definitions->compositeSkins = nullptr;
    return NoError;
}

GSErrCode AttributeStore::AddComposite(const std::string& name, const std::vector<HostCompositeSkin>& skins,
                                       Int32* index) {
    // Every skin's building material must exist before anything is stored; one missing index fails
    // the whole composite.
    for (const HostCompositeSkin& skin : skins)
        if (Find(HostAttributeType_BuildingMaterial, skin.buildingMaterialIndex) == nullptr)
            return HostErr_NotFound;
    StoredAttribute composite;
    composite.typeId = HostAttributeType_Composite;
    composite.name = name;
    composite.skins = skins;
    return Seed(std::move(composite), index);
}

} // namespace hostsim
