#include "upkeep/ClassificationService.hpp"

#include "HostInterface/HostOperations.hpp"

namespace veltrano::services {

namespace {

using veltrano::models::MetaFile;
using veltrano::models::TechnicalInfo;

// The identities the service starts from, before the project's are found.
constexpr const char* InitialSystem = "{3ACDD378-6E8D-49E7-990B-C6E6FA0CC2E2}";
constexpr const char* InitialFacadeBricksItem = "{DC7253AD-E5ED-4C45-9B56-6BBAAB5BFF8D}";
constexpr const char* InitialPaversItem = "{194B39FF-0ABD-480C-98A8-B649256458CE}";
constexpr const char* InitialPropertyGroup = "{C9848325-0CA9-450A-A570-68FF93253D2C}";

constexpr const char* SystemName = "veltrano";
constexpr const char* SystemVersion = "v1";
constexpr const char* SystemDescription = "Veltrano Extra Material Properties";
constexpr const char* BrandSite = "https://www.veltrano.example";
constexpr HostDate SystemEditionDate{2023, 1, 23};
constexpr const char* PropertyGroupName = "Veltrano";

struct RootItem {
    const char* id;
    const char* name;
};
constexpr RootItem FacadeBricks{"gevelstenen", "GevelStenen"};
constexpr RootItem Pavers{"straatstenen", "StraatStenen"};

// The two technical values that the building material holds in fields of its own.
bool IsMaterialField(const GS::UniString& id) {
    return id == GS::UniString("KODE11") || id == GS::UniString("KODE13");
}

API_Guid ParsedGuid(const char* text) {
    return GSGuid2APIGuid(GS::Guid(text));
}

// Finds the item of the member's GUID, or makes a root item and takes its GUID.
void EnsureRootItem(API_Guid& member, const API_Guid& system, const RootItem& root) {
    HostClassificationItem item;
    item.guid = member;
    if (HostClassificationItemRead(&item) == NoError)
        return;
    item.id = root.id;
    item.name = root.name;
    item.description = root.name;
    item.guid = APINULLGuid;
    HostClassificationItemAdd(&item, &system, &APINULLGuid, &APINULLGuid);
    member = item.guid;
}

const HostPropertyDefinition* DescribedBy(const GS::Array<HostPropertyDefinition>& definitions,
                                          const GS::UniString& id) {
    for (const HostPropertyDefinition& definition : definitions)
        if (definition.description == id)
            return &definition;
    return nullptr;
}

} // namespace

zorvane::services::SingletonHolder<ClassificationService> ClassificationService::holder;

std::shared_ptr<ClassificationService> ClassificationService::getInstance() {
    return holder.Get();
}

void ClassificationService::ResetInstance() {
    holder.Reset();
}

ClassificationService::ClassificationService()
    : classificationSystem(ParsedGuid(InitialSystem)), facadeBricksItem(ParsedGuid(InitialFacadeBricksItem)),
      paversItem(ParsedGuid(InitialPaversItem)), propertyGroup(ParsedGuid(InitialPropertyGroup)) {
    EnsureClassification();
}

void ClassificationService::EnsureClassification() {
    HostClassificationSystem system;
    system.name = SystemName;
    system.editionVersion = SystemVersion;
    if (HostClassificationSystemRead(&system) == NoError) {
        classificationSystem = system.guid;
        GS::Array<HostClassificationItem> items;
        if (HostClassificationTopItems(&classificationSystem, &items) == NoError)
            for (const HostClassificationItem& item : items) {
                if (item.name == GS::UniString(FacadeBricks.name))
                    facadeBricksItem = item.guid;
                else if (item.name == GS::UniString(Pavers.name))
                    paversItem = item.guid;
            }
        return;
    }
    system = HostClassificationSystem{};
    system.description = SystemDescription;
    system.editionDate = SystemEditionDate;
    system.editionVersion = SystemVersion;
    system.name = SystemName;
    system.source = BrandSite;
    system.guid = APINULLGuid;
    HostClassificationSystemAdd(&system);
    classificationSystem = system.guid;
    EnsureRootItem(facadeBricksItem, classificationSystem, FacadeBricks);
    EnsureRootItem(paversItem, classificationSystem, Pavers);
}

void ClassificationService::EnsurePropertyDefinitions(const MetaFile& meta) {
    GS::Array<HostPropertyGroup> groups;
    bool found = false;
    if (HostPropertyGroups(&groups) == NoError)
        for (const HostPropertyGroup& group : groups)
            if (group.name == GS::UniString(PropertyGroupName)) {
                propertyGroup = group.guid;
                found = true;
                break;
            }
    if (!found) {
        HostPropertyGroup group;
        group.groupType = HostPropertyGroupType_Custom;
        group.guid = APINULLGuid;
        group.name = PropertyGroupName;
        HostPropertyGroupAdd(&group);
        propertyGroup = group.guid;
    }

    // Read once: two values of one "Id" that is not defined yet each get a definition.
    GS::Array<HostPropertyDefinition> existing;
    HostPropertyDefinitions(&propertyGroup, &existing);
    for (const TechnicalInfo& info : meta.ArticleMix.items[0].TechnicalInfo.items) {
        // A value without an "Id" has nothing to be found by again.
        if (!info.Id.value || IsMaterialField(*info.Id.value) || DescribedBy(existing, *info.Id.value))
            continue;
        HostPropertyDefinition definition;
        definition.definitionType = HostPropertyDefinitionType_Custom;
        definition.guid = APINULLGuid;
        definition.groupGuid = propertyGroup;
        definition.name = info.Label.value.value_or(GS::UniString());
        definition.description = *info.Id.value;
        definition.collectionType = HostPropertyCollection_Single;
        definition.valueType = HostPropertyValueType_Text;
        definition.measureType = HostPropertyMeasure_Default;
        definition.defaultValue = HostVariant{HostVariantType_Text, GS::UniString()};
        definition.availability.Push(facadeBricksItem);
        definition.availability.Push(paversItem);
        definition.isFinal = false;
        HostPropertyDefinitionAdd(&definition);
    }
}

void ClassificationService::UpdateBuildingMaterial(const HostAttribute& attribute, const MetaFile& meta) {
    GS::Array<GS::Pair<API_Guid, API_Guid>> classifications;
    HostAttributeListClassifications(&attribute, &classifications);
    if (!classifications.Contains(GS::Pair<API_Guid, API_Guid>(classificationSystem, facadeBricksItem)))
        HostAttributeClassify(&attribute, &facadeBricksItem);

    if (meta.ArticleMix.items.GetSize() != 1)
        return;
    EnsurePropertyDefinitions(meta);
    GS::Array<HostPropertyDefinition> definitions;
    HostPropertyDefinitions(&propertyGroup, &definitions);
    for (const TechnicalInfo& info : meta.ArticleMix.items[0].TechnicalInfo.items) {
        if (!info.Id.value || !info.Value.value)
            continue;
        const HostPropertyDefinition* definition = DescribedBy(definitions, *info.Id.value);
        if (definition == nullptr)
            continue;
        HostProperty property;
        property.definition = *definition;
        property.value = HostVariant{HostVariantType_Text, *info.Value.value};
        property.isDefault = false;
        HostAttributeWriteProperty(&attribute, &property);
    }
}

} // namespace veltrano::services
