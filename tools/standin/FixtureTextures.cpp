#include "standin/FixtureTextures.hpp"

#include "standin/TexturePackageBuilder.hpp"

#include "GSRoot/Time.hpp"

#include <stdexcept>

namespace standin {
namespace {

using veltrano::models::Article;
using veltrano::models::File;
using veltrano::models::Joint;
using veltrano::models::MetaFile;
using veltrano::models::TechnicalInfo;
using zvtest::Rgb;

constexpr Rgb red{181, 83, 47};
constexpr Rgb yellow{214, 178, 104};
constexpr Rgb anthracite{62, 62, 66};

GSTime Utc(UInt16 year, UInt16 month, UInt16 day, UInt16 hour, UInt16 minute) {
    const GSTimeRecord record{year, month, 0, day, hour, minute, 0, 0};
    GSTime time = 0;
    if (TIGetGSTime(&record, &time, 0) != 0)
        throw std::logic_error("a fixture date out of range");
    return time;
}

File PackageFile(const char* type, const char* filename, const char* mimeType) {
    File file;
    file.MimeType.Set(mimeType);
    file.Type.Set(type);
    file.Filename.Set(filename);
    return file;
}

// An image of 88 by 48 pixels showing 4 bricks by 8 courses: 0.88 by 0.496 metres.
File ImageFile(const char* type, const char* filename) {
    File file = PackageFile(type, filename, "image/jpeg");
    file.ResolutionX.Set(88);
    file.ResolutionY.Set(48);
    file.Width.Set(0.88);
    file.Height.Set(0.496);
    return file;
}

TechnicalInfo Technical(const char* id, const char* value, const char* label, const char* unit) {
    TechnicalInfo info;
    info.Id.Set(id);
    info.Value.Set(value);
    info.Label.Set(label);
    info.Unit.Set(unit);
    return info;
}

Article MakeArticle(int collectionId, const char* code, const char* colour, const char* format,
                    double quantity) {
    Article article;
    article.CollectionId.Set(collectionId);
    article.ArticleCode.Set(code);
    article.ColorName.Set(colour);
    article.FormatName.Set(format);
    article.ProductUrl.Set(GS::UniString("https://www.veltrano.example/producten/") + code);
    article.TechnicalDocUrl.Set(GS::UniString("https://www.veltrano.example/documenten/") + code + ".pdf");
    article.Quantity.Set(quantity);
    article.TechnicalInfo.Set({
        Technical("KODE13", "0,58", "Warmtegeleidingscoëfficiënt λ", "W/(m·K)"),
        Technical("KODE11", "1750", "Volumieke massa", "kg/m³"),
        Technical("KODE02", "F2", "Vorstbestandheid", ""),
        Technical("KODE05", "8,5", "Wateropname", "%"),
    });
    return article;
}

FixtureTexture Fixture(std::string name, std::string description, const char* id, const MetaFile& meta,
                       Rgb brick, bool withMetadata = true) {
    FixtureTexture fixture{std::move(name), std::move(description), GS::Guid(id), std::nullopt, {}};
    if (withMetadata)
        fixture.metadata = meta;
    fixture.package = BuildTexturePackage(meta, brick, withMetadata);
    return fixture;
}

} // namespace

MetaFile FacadeBrickMetadata(const GS::Guid& textureId) {
    MetaFile meta;
    meta.TextureId.Set(textureId);
    meta.Url.Set("https://textures.veltrano.example/textures/" + textureId.ToUniString());
    meta.TimeStampUtc.Set(Utc(2025, 3, 14, 9, 30));
    meta.Seed.Set(421337);
    meta.Tileable.Set(true);
    meta.Facade.Set(true);
    meta.Paver.Set(false);
    meta.ProductType.Set("Gevelsteen");
    meta.PatternType.Set("Halfsteens verband");
    Joint joint;
    joint.Id.Set(3);
    joint.Name.Set("Voeg lichtgrijs");
    joint.BedSize.Set(0.012);
    joint.PerpendSize.Set(0.01);
    meta.Joint.Set(joint);
    meta.Files.Set({
        ImageFile("diffuse texture", "diffuse.jpg"),
        ImageFile("albedo texture", "albedo.jpg"),
        ImageFile("ao texture", "ao.jpg"),
        ImageFile("alpha texture", "alpha.jpg"),
        ImageFile("normal texture", "normal.jpg"),
        PackageFile("vector hatch single", "hatch.txt", "text/plain"),
    });
    meta.ArticleMix.Set({MakeArticle(12, "VLT-4711", "Rood genuanceerd", "WF 210x50x100", 1.0)});
    meta.MainColorHex.Set("B5532F");
    meta.TexureName.Set("Rood genuanceerd halfsteens");
    meta.ValidUntil.Set(Utc(2030, 12, 31, 0, 0));
    return meta;
}

std::vector<FixtureTexture> MakeFixtureTextures() {
    std::vector<FixtureTexture> fixtures;

    fixtures.push_back(Fixture("normal", "an ordinary facade brick, one article", fixtureIds::normal,
                               FacadeBrickMetadata(GS::Guid(fixtureIds::normal)), red));

    MetaFile mixed = FacadeBrickMetadata(GS::Guid(fixtureIds::threeArticles));
    mixed.PatternType.Set("Wildverband");
    mixed.ArticleMix.Set({
        MakeArticle(12, "VLT-4711", "Rood genuanceerd", "WF 210x50x100", 0.5),
        MakeArticle(12, "VLT-4720", "Wit", "WF 210x50x100", 0.3),
        MakeArticle(14, "VLT-5102", "Antraciet", "WF 210x50x100", 0.2),
    });
    mixed.MainColorHex.Set("A8664A");
    mixed.TexureName.Set("Rood-wit-antraciet wildverband");
    fixtures.push_back(Fixture("three-articles", "three articles of different colours",
                               fixtureIds::threeArticles, mixed, red));

    MetaFile paver = FacadeBrickMetadata(GS::Guid(fixtureIds::noPatternType));
    paver.Facade.Set(false);
    paver.Paver.Set(true);
    paver.ProductType.Set("Straatsteen");
    paver.PatternType.value.reset();
    paver.ArticleMix.Set({MakeArticle(30, "VLT-8030", "Geel", "Waalformaat 200x100x50", 1.0)});
    paver.MainColorHex.Set("D6B268");
    paver.TexureName.Set("Gele straatsteen");
    fixtures.push_back(
        Fixture("no-pattern-type", "a paver without PatternType", fixtureIds::noPatternType, paver, yellow));

    fixtures.push_back(Fixture("no-metadata", "a package without its metadata document",
                               fixtureIds::noMetadata, FacadeBrickMetadata(GS::Guid(fixtureIds::noMetadata)),
                               red, false));

    FixtureTexture corrupt =
        Fixture("corrupt-package", "an ordinary package cut off after half its bytes",
                fixtureIds::corruptPackage, FacadeBrickMetadata(GS::Guid(fixtureIds::corruptPackage)), red);
    corrupt.package.resize(corrupt.package.size() / 2);
    fixtures.push_back(std::move(corrupt));

    MetaFile badColour = FacadeBrickMetadata(GS::Guid(fixtureIds::badMainColor));
    badColour.MainColorHex.Set("#B5532F");
    fixtures.push_back(Fixture("bad-main-color", "a MainColorHex that is no hexadecimal number",
                               fixtureIds::badMainColor, badColour, red));

    MetaFile noJoint = FacadeBrickMetadata(GS::Guid(fixtureIds::noJoint));
    noJoint.Joint.value.reset();
    noJoint.MainColorHex.Set("3E3E42");
    fixtures.push_back(
        Fixture("no-joint", "metadata without a Joint", fixtureIds::noJoint, noJoint, anthracite));

    return fixtures;
}

} // namespace standin
