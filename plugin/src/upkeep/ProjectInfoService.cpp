#include "upkeep/ProjectInfoService.hpp"

#include "upkeep/MakerServiceCredentials.hpp"

#include "Srv_ConfigurationService.hpp"
#include "network/RestClient.hpp"
#include "json/JsonFunctions.hpp"

#include "HostInterface/HostOperations.hpp"

#include "GSRoot/MemoryHandle.hpp"
#include "InputOutput/URI.hpp"

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veltrano::services {

namespace {

using veltrano::models::ProjectData;
using veltrano::models::ProjectResponse;
using veltrano::models::TextureData;

// The consent block: the add-on's block under the empty name, one Int32 that is 1 for consent.
const GS::UniString consentBlockName("");
constexpr Int32 consentBlockVersion = 1;
constexpr Int32 consentGiven = 1;
constexpr Int32 consentRefused = 0;

// The storey whose zones count is the one with the smallest positive storey number below this.
constexpr Int16 noReferenceStorey = 99;

template <std::size_t N> GS::UniString FieldText(const char (&field)[N]) {
    return GS::UniString(std::string(field, strnlen(field, N)).c_str(), GS::CC_System);
}

// The display text of the project file's location, or nothing for a project that has no file yet.
std::optional<GS::UniString> ProjectFileText() {
    HostProjectLocations info{};
    std::optional<GS::UniString> name;
    if (HostProjectFileInfo(&info) == NoError) {
        if (info.fileLocation != nullptr)
            name = info.fileLocation->ToDisplayText();
        else if (info.sharedLocation != nullptr)
            name = info.sharedLocation->ToDisplayText();
    }
    delete info.fileLocation;
    delete info.sharedLocation;
    if (name && name->IsEmpty())
        name.reset();
    return name;
}

// The smallest positive storey number below 99, or 99; nothing when the storeys cannot be read.
std::optional<Int16> ReferenceStorey() {
    HostStoreyInfo info{};
    if (HostProjectStoreys(&info, 0) != NoError) {
        BMKillHandle(&info.storeys);
        return std::nullopt;
    }
    Int16 reference = noReferenceStorey;
    if (info.storeys != nullptr) {
        // Only the records the handle really holds are read, whatever the index range says.
        const auto count = static_cast<std::size_t>(BMGetHandleSize(info.storeys)) / sizeof(HostStorey);
        for (std::size_t i = 0; i < count; ++i) {
            HostStorey storey;
            std::memcpy(&storey, *info.storeys + i * sizeof(HostStorey), sizeof storey);
            if (storey.number > 0 && storey.number < reference)
                reference = storey.number;
        }
    }
    BMKillHandle(&info.storeys);
    return reference;
}

struct ZoneTotals {
    double area = 0.0;
    double volume = 0.0;
};

// The area and volume of the zones on the storey; nothing when the zones cannot be listed.
std::optional<ZoneTotals> ZoneTotalsOn(Int16 storey) {
    GS::Array<API_Guid> zones;
    if (HostElementGuids(HostElementType_Zone, &zones, 0, &APINULLGuid) != NoError)
        return std::nullopt;
    ZoneTotals totals;
    for (const API_Guid& guid : zones) {
        HostElementHeader header{};
        header.guid = guid;
        if (HostElementReadHeader(&header, 0) != NoError || header.storey != storey)
            continue;
        HostElement byGuid{};
        byGuid.header.guid = guid;
        HostElement byHeader{};
        byHeader.header = header;
        if (HostElementRead(&byGuid, 0) != NoError || HostElementRead(&byHeader, 0) != NoError)
            continue;
        HostQuantityParams params{};
        HostQuantities quantities{};
        HostQuantityMask mask{};
        mask.zoneArea = true;
        mask.zoneVolume = true;
        if (HostElementMeasure(&guid, &params, &quantities, &mask) != NoError)
            continue;
        totals.area += quantities.zone.area;
        totals.volume += quantities.zone.volume;
    }
    return totals;
}

// Building-material index -> the TextureId its add-on data holds.
std::unordered_map<Int32, GS::Guid> BrandBuildingMaterials() {
    std::unordered_map<Int32, GS::Guid> textures;
    HostAttributeForEach(HostAttributeType_BuildingMaterial, [&](HostAttribute& attribute) noexcept {
        try {
            HostAttributeAddOnData data{};
            if (HostAttributeReadAddOnData(&attribute, &data) == NoError && data.data != nullptr &&
                BMGetHandleSize(data.data) > 0) {
                GS::Guid textureId;
                const GS::UniString text(*data.data, static_cast<std::size_t>(BMGetHandleSize(data.data)),
                                         GS::CC_System);
                if (GS::Guid::TryParse(text, textureId))
                    textures[attribute.header.index] = textureId;
            }
            BMKillHandle(&data.data);
        } catch (...) {
            // Nothing may leave the host's call; the material counts as no brand material.
        }
    });
    return textures;
}

// Composite index -> the indices of its skins' brand building materials, in skin order (repeats kept).
std::unordered_map<Int32, std::vector<Int32>>
BrandSkins(const std::unordered_map<Int32, GS::Guid>& brandMaterials) {
    std::unordered_map<Int32, std::vector<Int32>> composites;
    HostAttributeForEach(HostAttributeType_Composite, [&](HostAttribute& composite) noexcept {
        try {
            HostAttributeDefinitions definitions{};
            if (HostAttributeReadDefinitions(HostAttributeType_Composite, composite.header.index,
                                             &definitions) != NoError)
                return;
            std::vector<Int32>& skins = composites[composite.header.index];
            if (definitions.compositeSkins != nullptr) {
                for (Int16 i = 0; i < composite.composite.skinCount; ++i) {
                    const Int32 material = definitions.compositeSkins[i].buildingMaterialIndex;
                    if (brandMaterials.contains(material))
                        skins.push_back(material);
                }
            }
            HostAttributeFreeDefinitions(&definitions);
        } catch (...) {
            // Nothing may leave the host's call.
        }
    });
    return composites;
}

} // namespace

zorvane::services::SingletonHolder<ProjectInfoService> ProjectInfoService::holder;

std::shared_ptr<ProjectInfoService> ProjectInfoService::GetInstance() {
    return holder.Get();
}

void ProjectInfoService::SetConsent(bool consent) {
    GSHandle handle = BMAllocateHandle(sizeof(Int32), 2, 0);
    if (handle == nullptr)
        return;
    const Int32 value = consent ? consentGiven : consentRefused;
    std::memcpy(*handle, &value, sizeof value);
    HostProjectBlock block{};
    block.version = consentBlockVersion;
    block.platformMarker = HostPlatformMarker;
    block.data = handle;
    HostProjectBlockWrite(&block, consentBlockName);
    BMKillHandle(&handle);
}

bool ProjectInfoService::HasConsent() {
    HostProjectBlock block{};
    const GSErrCode err = HostProjectBlockRead(&block, consentBlockName);
    bool consent = false;
    // A block too short to hold its Int32 is no consent.
    if (err == NoError && block.data != nullptr &&
        BMGetHandleSize(block.data) >= static_cast<Int64>(sizeof(Int32))) {
        Int32 value = 0;
        std::memcpy(&value, *block.data, sizeof value);
        consent = value == consentGiven;
    }
    BMKillHandle(&block.data);
    return consent;
}

std::optional<API_Guid> ProjectInfoService::ShareProjectData(const GS::UniString& trigger) {
    const std::optional<GS::UniString> file = ProjectFileText();
    // A project was created or opened, so a project without a file that the kept id was answered for is no
    // longer open: it cannot be told from the next one without a file. A saved project stays known by its
    // file, and gets its id back when it is reopened.
    if (trigger == GS::UniString("OnLoad") && idProjectFile && idProjectFile->IsEmpty())
        idProjectFile.reset();
    try {
        if (const auto data = CollectProjectData(file.value_or(GS::UniString("Untitled")), trigger)) {
            if (const auto answered = PostProjectData(*data)) {
                projectId = answered;
                idProjectFile = file.value_or(GS::UniString());
            }
        }
    } catch (...) {
        // Collecting failed half-way (memory): nothing was sent, the kept id stays.
    }
    // The kept id goes out only with the project it was answered for, and with that project's consent.
    if (!HasConsent() || !idProjectFile || *idProjectFile != file.value_or(GS::UniString()))
        return std::nullopt;
    return projectId;
}

std::optional<ProjectData> ProjectInfoService::CollectProjectData(const GS::UniString& fileName,
                                                                  const GS::UniString& trigger) {
    const std::optional<Int16> storey = ReferenceStorey();
    if (!storey)
        return std::nullopt;
    const std::optional<ZoneTotals> zones = ZoneTotalsOn(*storey);
    if (!zones)
        return std::nullopt;

    ProjectData data;
    HostProjectInfo info{};
    if (HostProjectInfoRecord(&info) == NoError) {
        data.ProjectName.Set(FieldText(info.projectName));
        data.Address.Set(FieldText(info.street) + "|" + FieldText(info.city) + "|" + FieldText(info.country));
        data.TotalArea.Set(zones->area);
        data.TotalVolume.Set(zones->volume);
        data.Trigger.Set(trigger);
        data.FileName.Set(fileName);
    }
    if (!data.ProjectName.value || data.ProjectName.value->IsEmpty())
        data.ProjectName.Set("not set");
    try {
        data.PluginVersion.Set(zorvane::services::ConfigurationService::getInstance()->getVersionTag());
    } catch (...) {
        // Without the settings the version stays unknown and goes out as null.
    }

    const std::unordered_map<Int32, GS::Guid> brandMaterials = BrandBuildingMaterials();
    const std::unordered_map<Int32, std::vector<Int32>> brandSkins = BrandSkins(brandMaterials);

    GS::Array<API_Guid> walls;
    if (HostElementGuids(HostElementType_Wall, &walls, 0, &APINULLGuid) != NoError)
        return data;
    // TextureId -> covered area, in the order the textures were first met.
    std::vector<std::pair<GS::Guid, double>> areas;
    std::unordered_map<GS::Guid, std::size_t> areaAt;
    const auto addArea = [&areas, &areaAt](const GS::Guid& textureId, double area) {
        const auto [at, first] = areaAt.try_emplace(textureId, areas.size());
        if (first)
            areas.emplace_back(textureId, area);
        else
            areas[at->second].second += area;
    };
    for (const API_Guid& guid : walls) {
        HostElement wall{};
        wall.header.guid = guid;
        if (HostElementRead(&wall, 0) != NoError)
            continue;
        if (const auto material = brandMaterials.find(wall.wall.buildingMaterialIndex);
            material != brandMaterials.end())
            addArea(material->second, GetWallArea(wall));
        if (const auto composite = brandSkins.find(wall.wall.compositeIndex); composite != brandSkins.end()) {
            const double area = GetWallArea(wall);
            for (Int32 material : composite->second)
                addArea(brandMaterials.at(material), area);
        }
    }
    for (const auto& [textureId, area] : areas) {
        TextureData texture;
        texture.TextureId.Set(textureId);
        texture.Area.Set(area);
        data.Textures.items.Push(texture);
    }
    return data;
}

double ProjectInfoService::GetWallArea(const HostElement& wall) {
    HostQuantityParams params{};
    HostQuantities quantities{};
    HostQuantityMask mask{};
    mask.wallSurfaceArea = true;
    if (HostElementMeasure(&wall.header.guid, &params, &quantities, &mask) != NoError)
        return 0.0;
    return quantities.wall.surfaceArea;
}

std::optional<API_Guid> ProjectInfoService::PostProjectData(const ProjectData& data) {
    if (!HasConsent())
        return std::nullopt;
    try {
        // No current language, or one without the address: nothing to send to.
        const auto language = zorvane::services::ConfigurationService::getInstance()->getCurrentLanguage();
        const GS::UniString address =
            language.has_value() ? language->projectDataUrl.value.value_or(GS::UniString()) : GS::UniString();
        if (address.IsEmpty())
            return std::nullopt;
        RestClient client;
        client.headers.Add("Authorization", MakerServiceAuthorization);
        const auto result = client.Post<ProjectResponse>(
            IO::URI::URI(address), zorvane::json::ToJsonString<ProjectData>(data, false));
        if (result.status != 201 || !result.reply.ProjectId.value)
            return std::nullopt;
        return GSGuid2APIGuid(*result.reply.ProjectId.value);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace veltrano::services
