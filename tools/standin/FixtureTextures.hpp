#pragma once

#include "GSRoot/Guid.hpp"

#include <optional>
#include <string>
#include <vector>

// The textures that the stand-in service serves: one ordinary texture and the variants that the import's
// tests need, each with its package built at start.
namespace standin {

// Their TextureIds never change, so their download addresses stay the same from run to run.
namespace fixtureIds {
inline constexpr const char* normal = "6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7";
inline constexpr const char* threeArticles = "1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D";
inline constexpr const char* noPatternType = "2B3C4D5E-6F7A-4B8C-9DAE-1F2A3B4C5D6E";
inline constexpr const char* noMetadata = "3C4D5E6F-7A8B-4C9D-AEBF-2A3B4C5D6E7F";
inline constexpr const char* corruptPackage = "4D5E6F7A-8B9C-4DAE-BFC0-3B4C5D6E7F80";
inline constexpr const char* badMainColor = "5E6F7A8B-9CAD-4EBF-80D1-4C5D6E7F8091";
inline constexpr const char* noJoint = "7A8B9CAD-BECF-4D01-92E3-5D6E7F8091A2";
} // namespace fixtureIds

struct FixtureTexture {
    std::string name;        // "normal", "three-articles", ...
    std::string description; // what sets it apart, for people
    GS::Guid textureId;
    // The metadata document the package holds, its literal JSON text; empty when the package holds none.
    std::optional<std::string> metadata;
    std::string package; // the ZIP bytes as served
};

// Every fixture texture, each with the metadata of the file of its name in tools/standin/fixtures, in
// this order:
// - "normal": an ordinary facade brick: every key set, one article with technical values, the five image
//   roles and a vector hatch;
// - "three-articles": three articles of different colours;
// - "no-pattern-type": a paver whose metadata has no PatternType;
// - "no-metadata": a package with the files of "normal" but no metadata document;
// - "corrupt-package": the package of "normal" cut off after half its bytes;
// - "bad-main-color": a MainColorHex that is no hexadecimal number ("#B5532F");
// - "no-joint": metadata without a Joint.
std::vector<FixtureTexture> MakeFixtureTextures();

} // namespace standin
