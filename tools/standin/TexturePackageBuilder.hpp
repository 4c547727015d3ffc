#pragma once

#include "testing/TestPictures.hpp"

#include "GSRoot/UniString.hpp"

#include <string>

// Texture packages as the maker's service delivers them: a ZIP archive with the metadata document at its
// top level and one file for each entry of the document's Files.
namespace standin {

// The name of the metadata document inside a package.
inline constexpr const char* metadataFileName = "metadata.json";

// The lines of a vector hatch of half-brick bond: bricks of 210 by 50 mm with a bed joint of 12 mm and a
// perpend joint of 10 mm, in metres. Three lines of heading, one line per hatch line ("name, start x,
// start y, repeat x, repeat y, offset x, offset y, dash factor"), and a line break after the last.
std::string HalfBrickBondHatch();

// A picture of the brick bond for one image role, width by height pixels: the brick colour for a diffuse
// or albedo image, light bricks in dark joints for ambient occlusion and alpha, a flat normal map with
// sunken joints for the normal image. Throws std::invalid_argument for a role that is no image role.
std::string RoleImage(const GS::UniString& role, int width, int height, zvtest::Rgb brick);

// The package of a texture: the metadata document's text byte for byte (when withMetadata), then, in the
// order of its "Files", each file's "Filename" holding a picture for an image role (its "ResolutionX" by
// "ResolutionY" pixels, 88 by 48 when they are missing) or the hatch for "vector hatch single". The
// document is read on its own terms, without the add-on's models. The same arguments always give the same
// bytes. Throws std::invalid_argument for a document that is no JSON object, or a file without Filename
// or with a Type the package cannot fill.
std::string BuildTexturePackage(const std::string& metadata, zvtest::Rgb brick, bool withMetadata = true);

} // namespace standin
