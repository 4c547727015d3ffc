#include "standin/FixtureTextures.hpp"

#include "standin/FixtureMetadata.hpp"
#include "standin/TexturePackageBuilder.hpp"

namespace standin {
namespace {

using zvtest::Rgb;

constexpr Rgb red{181, 83, 47};
constexpr Rgb yellow{214, 178, 104};
constexpr Rgb anthracite{62, 62, 66};

// The metadata is looked up before anything is built, so an unknown name throws out of
// std::out_of_range first. The package is built from the same text the entry keeps.
FixtureTexture Fixture(std::string name, std::string description, const char* id, Rgb brick) {
    const std::string& metadata = FixtureMetadata(name);
    return FixtureTexture{std::move(name), std::move(description), GS::Guid(id), metadata,
                          BuildTexturePackage(metadata, brick)};
}

} // namespace

std::vector<FixtureTexture> MakeFixtureTextures() {
    std::vector<FixtureTexture> fixtures;
    fixtures.push_back(Fixture("normal", "an ordinary facade brick, one article", fixtureIds::normal, red));
    fixtures.push_back(
        Fixture("three-articles", "three articles of different colours", fixtureIds::threeArticles, red));
    fixtures.push_back(
        Fixture("no-pattern-type", "a paver without PatternType", fixtureIds::noPatternType, yellow));

    const std::string& ordinary = FixtureMetadata("normal");
    fixtures.push_back(FixtureTexture{"no-metadata", "a package without its metadata document",
                                      GS::Guid(fixtureIds::noMetadata), std::nullopt,
                                      BuildTexturePackage(ordinary, red, false)});
    std::string cut = BuildTexturePackage(ordinary, red);
    // Only the bytes are damaged, while the metadata stays the ordinary one. For example, a
    // 1000-byte package keeps its first 500.
    cut.resize(cut.size() / 2);
    fixtures.push_back(FixtureTexture{"corrupt-package", "an ordinary package cut off after half its bytes",
                                      GS::Guid(fixtureIds::corruptPackage), ordinary, std::move(cut)});

    fixtures.push_back(Fixture("bad-main-color", "a MainColorHex that is no hexadecimal number",
                               fixtureIds::badMainColor, red));
    fixtures.push_back(Fixture("no-joint", "metadata without a Joint", fixtureIds::noJoint, anthracite));
    return fixtures;
}

} // namespace standin
