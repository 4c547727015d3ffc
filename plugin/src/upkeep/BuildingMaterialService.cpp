#include "upkeep/BuildingMaterialService.hpp"

#include "import/LibraryPartWriter.hpp"
#include "upkeep/ClassificationService.hpp"
#include "json/JsonFunctions.hpp"

#include "GSRoot/Guid.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "HostInterface/HostOperations.hpp"
#include "InputOutput/Location.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrano::services {

namespace {

using veltrano::models::MetaFile;
using veltrano::models::TechnicalInfo;

constexpr const char* BrandFolderName = "veltrano";
constexpr const char* Manufacturer = "veltrano";
constexpr const char* UndoName = "props";
constexpr Int16 AddOnDataVersion = 1;
// What an undo step answers when it could not do its work; the host then takes back what it did.
constexpr GSErrCode StepFailed = -7003;

const GS::UniString& NativeSeparator() {
    static const GS::UniString separator(std::string(1, std::filesystem::path::preferred_separator));
    return separator;
}

// The part of the texture image's file name before its first "_": the texture's GUID as the import wrote
// it. Nothing when the location is not in the brand's folder or the file name has no "_".
std::optional<GS::UniString> BrandImageGuidText(const IO::Location& texture) {
    const GS::UniString path = texture.ToDisplayText();
    if (!path.Contains(NativeSeparator() + BrandFolderName + NativeSeparator()))
        return std::nullopt;
    const GS::Array<GS::UniString> pieces = path.Split(NativeSeparator());
    const GS::UniString& fileName = pieces[pieces.GetSize() - 1];
    if (!fileName.Contains("_"))
        return std::nullopt;
    return fileName.Split("_")[0];
}

// The metadata kept in the texture's library part; every value unset when the part has no metadata.
MetaFile ReadTextureMetadata(Int32 partIndex) {
    GSHandle data = BMAllocateHandle(0, 0, 0);
    HostSectionHeader header;
    header.sectionType = TextureMetadataSection;
    // A part without the section has no metadata to read, and none to tell of.
    if (HostLibraryPartReadSection(partIndex, &header, &data, nullptr, nullptr) != NoError || data == nullptr) {
        BMKillHandle(&data);
        return MetaFile();
    }
    MetaFile meta = veltrano::models::StoredMetaFile(*data, static_cast<std::size_t>(BMGetHandleSize(data)));
    BMKillHandle(&data);
    return meta;
}

// The library part written for the texture, found by its main GUID; its index, or nothing.
std::optional<Int32> FindTexturePart(const GS::Guid& textureId) {
    HostLibraryPart part;
    const std::string search = LibPartUnIdToString(GS::UnID{textureId, GS::NULLGuid}).ToCStr(GS::CC_System);
    std::strncpy(part.ownUnId, search.c_str(), sizeof part.ownUnId - 1);
    const GSErrCode found = HostLibraryPartFind(&part, false, true);
    // The location in the filled record is ours.
    delete part.location;
    if (found != NoError)
        return std::nullopt;
    return part.index;
}

// The number of the first technical value of the id (in any letter case), or 0.
double TechnicalValue(const veltrano::models::Article& article, const char* id) {
    for (const TechnicalInfo& info : article.TechnicalInfo.items)
        if (info.Id.value && info.Id.value->IsEqual(GS::UniString(id), GS::CaseInsensitive))
            return info.Value.value ? TechnicalValueNumber(*info.Value.value) : 0.0;
    return 0.0;
}

HostAttribute NewBuildingMaterial(const HostAttribute& surface, const MetaFile& meta) {
    HostAttribute material;
    material.header.typeId = HostAttributeType_BuildingMaterial;
    const std::string name =
        GS::UniString(surface.header.name, strnlen(surface.header.name, sizeof surface.header.name),
                      GS::CC_System)
            .ToCStr(GS::CC_System);
    std::strncpy(material.header.name, name.c_str(), sizeof material.header.name - 1);
    material.buildingMaterial.manufacturer = new GS::UniString(Manufacturer);
    material.buildingMaterial.surfaceOverride = 1;
    material.buildingMaterial.surfaceIndex = surface.header.index;
    if (meta.ArticleMix.items.GetSize() == 1) {
        material.buildingMaterial.technicalValue13 = TechnicalValue(meta.ArticleMix.items[0], "KODE13");
        material.buildingMaterial.technicalValue11 = TechnicalValue(meta.ArticleMix.items[0], "KODE11");
    }
    return material;
}

void AddBuildingMaterial(HostAttribute& material) {
    HostAttributeDefinitions none;
    HostAttributeAdd(&material, &none);
    // The host takes the text over and clears the field; a text it left there is still ours.
    delete material.buildingMaterial.manufacturer;
    material.buildingMaterial.manufacturer = nullptr;
}

void ClassifyInUndoStep(const HostAttribute& material, const MetaFile& meta) {
    HostRunAsUndoStep(UndoName, [&material, &meta]() -> GSErrCode {
        // The host runs the step; nothing may leave it as an exception.
        try {
            ClassificationService::getInstance()->UpdateBuildingMaterial(material, meta);
            return NoError;
        } catch (...) {
            return StepFailed;
        }
    });
}

void AttachTextureId(const HostAttribute& surface, const HostAttribute& material,
                     const GS::UniString& guidText) {
    const std::string bytes = guidText.ToCStr(GS::CC_System);
    HostAttributeAddOnData data;
    data.version = AddOnDataVersion;
    data.platformMarker = HostPlatformMarker;
    if (BMPtrToHandle(bytes.data(), &data.data, static_cast<Int64>(bytes.size())) != NoError)
        return;
    HostAttributeWriteAddOnData(&surface, &data);
    HostAttributeWriteAddOnData(&material, &data);
    BMKillHandle(&data.data);
}

// A brand surface that still needs its building material: its record (its texture location released) and
// the G text of its image's file name, which goes into the add-on's data as it is written there.
struct PendingSurface {
    HostAttribute record;
    GS::UniString guidText;
};

// The brand surfaces of one texture, in the order the host visits them.
struct TextureSurfaces {
    GS::Guid textureId;
    std::vector<PendingSurface> surfaces;
};

// The surface, when it shows a brand texture and has no building material yet; nothing otherwise.
std::optional<PendingSurface> PendingBrandSurface(HostAttribute& surface, GS::Guid& textureId) {
    // The host gives each visited surface a location object of its own, brand texture or not.
    const std::unique_ptr<IO::Location> texture(surface.surface.textureLocation);
    surface.surface.textureLocation = nullptr;
    if (!texture)
        return std::nullopt;
    std::optional<GS::UniString> guidText = BrandImageGuidText(*texture);
    if (!guidText)
        return std::nullopt;

    HostAttributeAddOnData existing;
    if (HostAttributeReadAddOnData(&surface, &existing) == NoError) {
        BMKillHandle(&existing.data);
        return std::nullopt;
    }

    // A file name that names no GUID would look for the part of the null GUID.
    if (!GS::Guid::TryParse(GS::UniString(guidText->ToCStr(GS::CC_System), GS::CC_System), textureId) ||
        textureId.IsNull())
        return std::nullopt;
    return PendingSurface{surface, std::move(*guidText)};
}

// Gives each surface of the texture its building material. The texture's part is looked up and its metadata
// read once for all of them, and dropped before the next texture's is read.
void MakeBuildingMaterials(const TextureSurfaces& texture) {
    const std::optional<Int32> partIndex = FindTexturePart(texture.textureId);
    if (!partIndex)
        return;
    const MetaFile meta = ReadTextureMetadata(*partIndex);
    for (const PendingSurface& surface : texture.surfaces) {
        // One surface that fails leaves the others to be handled.
        try {
            HostAttribute material = NewBuildingMaterial(surface.record, meta);
            AddBuildingMaterial(material);
            if (meta.ArticleMix.items.GetSize() == 1)
                ClassifyInUndoStep(material, meta);
            AttachTextureId(surface.record, material, surface.guidText);
        } catch (...) {
        }
    }
}

} // namespace

zorvane::services::SingletonHolder<BuildingMaterialService> BuildingMaterialService::holder;

std::shared_ptr<BuildingMaterialService> BuildingMaterialService::getInstance() {
    return holder.Get();
}

void BuildingMaterialService::ResetSurfaceCount() {
    if (const auto service = holder.Existing())
        service->lastSurfaceCount = 0;
}

void BuildingMaterialService::CheckSurfaces() {
    Int32 count = 0;
    if (HostAttributeCount(HostAttributeType_Surface, &count) != NoError || count == lastSurfaceCount)
        return;
    lastSurfaceCount = count;
    // The surfaces are gathered by texture first, so that each texture's part and metadata serve all its
    // surfaces, whose building materials are then made texture by texture.
    std::vector<TextureSurfaces> textures;
    std::unordered_map<GS::Guid, std::size_t> textureAt;
    HostAttributeForEach(HostAttributeType_Surface, [&](HostAttribute& surface) {
        // The host calls the visitor; one surface that fails leaves the others to be handled.
        try {
            GS::Guid textureId;
            std::optional<PendingSurface> pending = PendingBrandSurface(surface, textureId);
            if (!pending)
                return;
            const auto [at, first] = textureAt.try_emplace(textureId, textures.size());
            if (first)
                textures.push_back(TextureSurfaces{textureId, {}});
            textures[at->second].surfaces.push_back(std::move(*pending));
        } catch (...) {
        }
    });
    for (const TextureSurfaces& texture : textures) {
        try {
            MakeBuildingMaterials(texture);
        } catch (...) {
        }
    }
}

double TechnicalValueNumber(const GS::UniString& text) {
    GS::UniString decimal = text;
    decimal.ReplaceAll(",", ".");
    const std::string bytes = decimal.ToCStr(GS::CC_System);
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != '\0' && std::strchr(" \t\n\v\f\r", bytes[at]) != nullptr)
        ++at;
    if (at < bytes.size() && bytes[at] == '+' && (at + 1 == bytes.size() || bytes[at + 1] != '-'))
        ++at;
    double value = 0.0;
    const std::from_chars_result read =
        std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), value);
    if (read.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return value;
}

} // namespace veltrano::services
