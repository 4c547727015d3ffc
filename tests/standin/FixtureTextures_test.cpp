#include "standin/FixtureTextures.hpp"
#include "standin/TextureCatalogue.hpp"
#include "standin/TexturePackageBuilder.hpp"

#include "import/FillDefinition.hpp"
#include "import/MaterialDefinition.hpp"
#include "testing/TestPictures.hpp"
#include "testing/ZipTestArchives.hpp"
#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

using standin::FixtureTexture;
using standin::TextureCatalogue;
using veltrano::models::File;
using veltrano::models::MetaFile;

namespace {

// Built once: every test reads the same catalogue.
const TextureCatalogue& Catalogue() {
    static const TextureCatalogue catalogue(standin::MakeFixtureTextures());
    return catalogue;
}

std::map<std::string, std::string> Unpack(const std::string& package) {
    std::map<std::string, std::string> files;
    for (auto& [name, content] : zvtest::ReadZipEntries(package))
        files.emplace(name, std::move(content));
    return files;
}

std::string Json(const MetaFile& meta) {
    return zorvane::json::ToJsonString(meta, true).ToUtf8();
}

std::string Json(const std::map<std::string, std::string>& files) {
    return files.at(standin::metadataFileName);
}

// The fixture's metadata as the add-on reads it.
MetaFile Read(const FixtureTexture& texture) {
    return zorvane::json::FromJsonString<MetaFile>(texture.metadata.value().c_str());
}

// The package holds exactly the metadata document (when it has one) and the files it lists, each file
// what its role asks for.
void ExpectWellFormedPackage(const FixtureTexture& texture) {
    const std::map<std::string, std::string> files = Unpack(texture.package);
    ASSERT_TRUE(texture.metadata.has_value());
    // The document goes out as it was written.
    EXPECT_EQ(Json(files), *texture.metadata);
    const MetaFile meta = Read(texture);
    ASSERT_TRUE(meta.TextureId.value.has_value());
    EXPECT_EQ(*meta.TextureId.value, texture.textureId);

    std::set<std::string> expectedNames = {standin::metadataFileName};
    for (const File& file : meta.Files.items) {
        const std::string name = file.Filename.value->ToUtf8();
        expectedNames.insert(name);
        ASSERT_TRUE(files.contains(name)) << name;
        if (file.Type.value->EndsWith("texture")) {
            EXPECT_EQ(zvtest::DecodeJpegSize(files.at(name)),
                      (zvtest::PictureSize{*file.ResolutionX.value, *file.ResolutionY.value}))
                << name;
        } else {
            EXPECT_EQ(*file.Type.value, "vector hatch single");
            EXPECT_EQ(files.at(name), standin::HalfBrickBondHatch());
        }
    }
    std::set<std::string> names;
    for (const auto& [name, content] : files)
        names.insert(name);
    EXPECT_EQ(names, expectedNames);
}

void FillMaterial(const MetaFile& meta) {
    MaterialDefinition().FillFromTexture(meta, "display", "part");
}

} // namespace

TEST(FixtureTexturesTest, TheTexturesKeepTheirNamesAndIdsInOrder) {
    const std::pair<const char*, const char*> expected[] = {
        {"normal", "6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7"},
        {"three-articles", "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D"},
        {"no-pattern-type", "2B3C4D5E-6F7A-4B8C-9DAE-1F2A3B4C5D6E"},
        {"no-metadata", "3C4D5E6F-7A8B-4C9D-AEBF-2A3B4C5D6E7F"},
        {"corrupt-package", "4D5E6F7A-8B9C-4DAE-BFC0-3B4C5D6E7F80"},
        {"bad-main-color", "5E6F7A8B-9CAD-4EBF-80D1-4C5D6E7F8091"},
        {"no-joint", "7A8B9CAD-BECF-4D01-92E3-5D6E7F8091A2"},
    };
    const auto& textures = Catalogue().Textures();
    ASSERT_EQ(textures.size(), std::size(expected));
    for (std::size_t i = 0; i < textures.size(); ++i) {
        EXPECT_EQ(textures[i].name, expected[i].first);
        EXPECT_EQ(textures[i].textureId.ToUniString().ToUtf8(), expected[i].second);
        EXPECT_FALSE(textures[i].description.empty());
    }
}

TEST(FixtureTexturesTest, TheOrdinaryTextureHasEveryKeySet) {
    const FixtureTexture& normal = Catalogue().Named("normal");
    ExpectWellFormedPackage(normal);
    const std::string expected =
        R"js({"TextureId":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7",)js"
        R"js("Url":"https://textures.veltrano.example/textures/6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7",)js"
        R"js("TimeStampUtc":"2025-03-14T09:30:00Z","Seed":421337,"Tileable":true,"Facade":true,"Paver":false,)js"
        R"js("ProductType":"Gevelsteen","PatternType":"Halfsteens verband",)js"
        R"js("Joint":{"Id":3,"Name":"Voeg lichtgrijs","BedSize":0.012,"PerpendSize":0.01},)js"
        R"js("Files":[)js"
        R"js({"MimeType":"image/jpeg","Type":"diffuse texture","Filename":"diffuse.jpg",)js"
        R"js("ResolutionX":88,"ResolutionY":48,"Width":0.88,"Height":0.496},)js"
        R"js({"MimeType":"image/jpeg","Type":"albedo texture","Filename":"albedo.jpg",)js"
        R"js("ResolutionX":88,"ResolutionY":48,"Width":0.88,"Height":0.496},)js"
        R"js({"MimeType":"image/jpeg","Type":"ao texture","Filename":"ao.jpg",)js"
        R"js("ResolutionX":88,"ResolutionY":48,"Width":0.88,"Height":0.496},)js"
        R"js({"MimeType":"image/jpeg","Type":"alpha texture","Filename":"alpha.jpg",)js"
        R"js("ResolutionX":88,"ResolutionY":48,"Width":0.88,"Height":0.496},)js"
        R"js({"MimeType":"image/jpeg","Type":"normal texture","Filename":"normal.jpg",)js"
        R"js("ResolutionX":88,"ResolutionY":48,"Width":0.88,"Height":0.496},)js"
        R"js({"MimeType":"text/plain","Type":"vector hatch single","Filename":"hatch.txt"}],)js"
        R"js("ArticleMix":[{"CollectionId":12,"ArticleCode":"VLT-4711","ColorName":"Rood genuanceerd",)js"
        R"js("FormatName":"WF 210x50x100","ProductUrl":"https://www.veltrano.example/producten/VLT-4711",)js"
        R"js("TechnicalDocUrl":"https://www.veltrano.example/documenten/VLT-4711.pdf","Quantity":1.0,)js"
        R"js("TechnicalInfo":[)js"
        R"js({"Id":"KODE13","Value":"0,58","Label":"Warmtegeleidingscoëfficiënt λ","Unit":"W/(m·K)"},)js"
        R"js({"Id":"KODE11","Value":"1750","Label":"Volumieke massa","Unit":"kg/m³"},)js"
        R"js({"Id":"KODE02","Value":"F2","Label":"Vorstbestandheid","Unit":""},)js"
        R"js({"Id":"KODE05","Value":"8,5","Label":"Wateropname","Unit":"%"}]}],)js"
        R"js("MainColorHex":"B5532F","TexureName":"Rood genuanceerd halfsteens","ValidUntil":"2030-12-31T00:00:00Z"})js";
    // The literal document as the add-on reads and writes it: every key of the format, in its order.
    EXPECT_EQ(Json(Read(normal)), expected);
    EXPECT_NO_THROW(FillMaterial(Read(normal)));
}

TEST(FixtureTexturesTest, EachVariantIsWhatItsNameSays) {
    struct Case {
        const char* name;
        std::function<void(const FixtureTexture&)> check;
    };
    const Case cases[] = {
        {"three-articles",
         [](const FixtureTexture& texture) {
             ExpectWellFormedPackage(texture);
             const MetaFile meta = Read(texture);
             const auto& articles = meta.ArticleMix.items;
             ASSERT_EQ(articles.GetSize(), 3u);
             EXPECT_EQ(*articles[0].ColorName.value, "Rood genuanceerd");
             EXPECT_EQ(*articles[1].ColorName.value, "Wit");
             EXPECT_EQ(*articles[2].ColorName.value, "Antraciet");
             EXPECT_EQ(*meta.PatternType.value, "Wildverband");
             EXPECT_NO_THROW(FillMaterial(meta));
         }},
        {"no-pattern-type",
         [](const FixtureTexture& texture) {
             ExpectWellFormedPackage(texture);
             const std::string json = Json(Unpack(texture.package));
             EXPECT_EQ(json.find("PatternType"), std::string::npos);
             EXPECT_NE(json.find(R"("Joint": {)"), std::string::npos);
             const MetaFile meta = Read(texture);
             EXPECT_EQ(*meta.ProductType.value, "Straatsteen");
             EXPECT_EQ(*meta.ArticleMix.items[0].FormatName.value, "Waalformaat 200x100x50");
             EXPECT_NO_THROW(FillMaterial(meta));
         }},
        {"no-metadata",
         [](const FixtureTexture& texture) {
             EXPECT_FALSE(texture.metadata.has_value());
             const std::map<std::string, std::string> files = Unpack(texture.package);
             std::set<std::string> names;
             for (const auto& [name, content] : files)
                 names.insert(name);
             const std::set<std::string> expected = {"albedo.jpg",  "alpha.jpg", "ao.jpg",
                                                     "diffuse.jpg", "hatch.txt", "normal.jpg"};
             EXPECT_EQ(names, expected);
         }},
        {"corrupt-package",
         [](const FixtureTexture& texture) {
             // It starts as a package does, but its central directory is gone.
             ASSERT_GT(texture.package.size(), 4u);
             EXPECT_EQ(texture.package.substr(0, 4), std::string("PK\x03\x04"));
             EXPECT_EQ(texture.package.find(std::string("PK\x05\x06")), std::string::npos);
             EXPECT_THROW(Unpack(texture.package), std::runtime_error);
         }},
        {"bad-main-color",
         [](const FixtureTexture& texture) {
             ExpectWellFormedPackage(texture);
             EXPECT_EQ(*Read(texture).MainColorHex.value, "#B5532F");
             EXPECT_THROW(FillMaterial(Read(texture)), std::invalid_argument);
         }},
        {"no-joint",
         [](const FixtureTexture& texture) {
             ExpectWellFormedPackage(texture);
             const std::string json = Json(Unpack(texture.package));
             EXPECT_EQ(json.find("Joint"), std::string::npos);
             EXPECT_NE(json.find(R"("PatternType": "Halfsteens verband")"), std::string::npos);
             EXPECT_NO_THROW(FillMaterial(Read(texture)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(Catalogue().Named(c.name));
    }
}

TEST(FixtureTexturesTest, TheHatchReadsAsThreeFillLinesOfTheBond) {
    const FillDefinition fill(GS::UniString(standin::HalfBrickBondHatch(), GS::CC_UTF8), "bond");
    ASSERT_EQ(fill.lines.GetSize(), 3u);
    EXPECT_EQ(FormatFillLine(fill.lines[0]).ToUtf8(), "0.062000, 0, 0.000000, 0.000000, 1, 0.220000");
    EXPECT_EQ(FormatFillLine(fill.lines[1]).ToUtf8(),
              "0.220000, 90, 0.000000, 0.000000, 2, 0.062000, 0.062000");
    EXPECT_EQ(FormatFillLine(fill.lines[2]).ToUtf8(),
              "0.220000, 90, 0.110000, 0.062000, 2, 0.062000, 0.062000");
}

TEST(FixtureTexturesTest, PackagesComeOutTheSameEveryTime) {
    const std::vector<FixtureTexture> again = standin::MakeFixtureTextures();
    ASSERT_EQ(again.size(), Catalogue().Textures().size());
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_TRUE(again[i].package == Catalogue().Textures()[i].package) << again[i].name;
}

TEST(FixtureTexturesTest, APackageFileWithoutNameOrWithAnUnknownRoleIsRefused) {
    const char* documents[] = {
        R"({"Files": [{"Type": "albedo texture"}]})",
        R"({"Files": [{"Type": "bump map", "Filename": "bump.jpg"}]})",
        R"({"Files": ["albedo.jpg"]})",
        R"(["not an object"])",
    };
    for (const char* document : documents)
        EXPECT_THROW(standin::BuildTexturePackage(document, {200, 80, 50}), std::invalid_argument)
            << document;
}

TEST(TextureCatalogueTest, FindsByIdAndByName) {
    const TextureCatalogue& catalogue = Catalogue();
    const FixtureTexture* found = catalogue.Find(GS::Guid("1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "three-articles");
    EXPECT_EQ(catalogue.Find(GS::Guid("00000000-0000-0000-0000-000000000001")), nullptr);
    EXPECT_EQ(&catalogue.Named("no-joint"), &catalogue.Textures().back());
    EXPECT_THROW(catalogue.Named("missing"), std::out_of_range);
}

TEST(TextureCatalogueTest, RefusesTwoTexturesWithOneId) {
    FixtureTexture first{"first", "", GS::Guid(standin::fixtureIds::normal), std::nullopt, "a"};
    FixtureTexture second{"second", "", GS::Guid(standin::fixtureIds::normal), std::nullopt, "b"};
    EXPECT_THROW(TextureCatalogue({first, second}), std::invalid_argument);
}
