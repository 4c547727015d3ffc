#pragma once

#include "hostsim/HostTestFixture.hpp"

#include "upkeep/BuildingMaterialService.hpp"
#include "upkeep/ClassificationService.hpp"

#include "HostInterface/FourCharCode.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// A simulated host whose project can hold imported brand textures and surfaces that show them. The
// services' process-wide instances start anew for each test.
class UpkeepTest : public HostTest {
protected:
    static constexpr const char* TextureA = "5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B";
    static constexpr const char* TextureB = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";

    // A texture of one article: two values the building material holds, two that become properties.
    static constexpr const char* OneArticle =
        R"({"TextureId":"5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B","ArticleMix":[{"ArticleCode":"VB-210",)"
        R"("TechnicalInfo":[{"Id":"KODE13","Value":"2,35","Label":"Lengte","Unit":"cm"},)"
        R"({"Id":"kode11","Value":"7.5","Label":"Hoogte","Unit":"cm"},)"
        R"({"Id":"KODE1","Value":"F2,0","Label":"Vorstbestandheid"},)"
        R"({"Id":"KODE2","Value":"IW2","Label":"Wateropname"}]}]})";
    static constexpr const char* TwoArticles =
        R"({"TextureId":"5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B","ArticleMix":[)"
        R"({"TechnicalInfo":[{"Id":"KODE13","Value":"2,35","Label":"Lengte"},{"Id":"KODE1","Value":"F2","Label":"V"}]},)"
        R"({"TechnicalInfo":[{"Id":"KODE13","Value":"3","Label":"Lengte"}]}]})";

    void SetUp() override { veltrano::services::ClassificationService::ResetInstance(); }
    void TearDown() override {
        veltrano::services::ClassificationService::ResetInstance();
        veltrano::services::BuildingMaterialService::ResetSurfaceCount();
    }

    hostsim::SimulatedProject& Project() { return host->Project(); }

    // The texture's library part as the import saves it, holding `metadata` as its metadata section (none
    // when null), and its albedo image in the brand's image folder.
    void SeedTexture(const std::string& guid, const char* metadata) {
        hostsim::StoredPart part;
        part.typeId = 4;
        part.documentName = GS::UniString(guid);
        part.ownUnId = "{" + guid + "}-{" + guid + "}";
        part.sections.push_back(hostsim::StoredSection{FourCharCode("KWRD"), guid});
        if (metadata != nullptr)
            part.sections.push_back(hostsim::StoredSection{FourCharCode("VLT1"), metadata});
        Project().Parts().Seed(part);
        const std::filesystem::path image = BrandImage(guid + "_albedo.jpg");
        std::filesystem::create_directories(image.parent_path());
        std::ofstream(image) << "jpeg";
    }

    // A file in the brand's image folder of the embedded library.
    std::filesystem::path BrandImage(const std::string& fileName) {
        return Project().Library().Root() / "veltrano" / "rawimages" / fileName;
    }

    Int32 AddSurface(const std::string& name, std::optional<std::filesystem::path> texture) {
        Int32 index = 0;
        EXPECT_EQ(NoError, Project().Attributes().AddSurface(name, std::move(texture), &index)) << name;
        return index;
    }

    // The building material, its classification and properties, and the add-on's data, as one text:
    // "name | manufacturer | surface | KODE13 | KODE11 | system/item, ... | description=value, ... | data".
    std::string MaterialText(const hostsim::StoredAttribute& material) const {
        std::string text =
            material.name + " | " + (material.manufacturer ? material.manufacturer->ToUtf8() : "-") + " | " +
            (material.surfaceOverride ? "surface " : "own ") + std::to_string(material.surfaceIndex) + " | " +
            Number(material.technicalValue13) + " | " + Number(material.technicalValue11) + " |";
        for (const auto& [system, item] : material.classifications) {
            const auto* storedSystem = host->Project().Classifications().FindSystem(system);
            const auto* storedItem = host->Project().Classifications().FindItem(item);
            text += " " + (storedSystem ? storedSystem->name.ToUtf8() : "?") + "/" +
                    (storedItem ? storedItem->record.name.ToUtf8() : "?");
        }
        text += " |";
        for (const auto& value : material.properties) {
            const auto* definition = host->Project().Properties().FindDefinition(value.definition);
            text +=
                " " + (definition ? definition->description.ToUtf8() : "?") + "=" + value.value.text.ToUtf8();
        }
        return text + " | " + DataText(material);
    }

    static std::string DataText(const hostsim::StoredAttribute& attribute) {
        if (!attribute.addOnData)
            return "no data";
        char head[32];
        std::snprintf(head, sizeof head, "%d %04X ", attribute.addOnData->version,
                      static_cast<unsigned>(attribute.addOnData->platformMarker));
        return head + attribute.addOnData->bytes;
    }

    static std::string Number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    std::vector<const hostsim::StoredAttribute*> Materials() const {
        return host->Project().Attributes().OfType(HostAttributeType_BuildingMaterial);
    }
};
