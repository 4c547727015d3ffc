/*
 * Builds package metadata for the texture tests. PackageFile makes one File entry with the given
 * Type and a JPEG mime type, and sets a filename, width and height only where they are given.
 * TextureMeta fills a MetaFile with a texture id, a main colour and a list of such entries whose
 * image names begin with that id.
 */
#pragma once

#include "models/MetaFile.hpp"

#include <optional>

namespace gdltest {

inline veltrano::models::File PackageFile(const char* type, std::optional<GS::UniString> filename,
                                          std::optional<double> width = std::nullopt,
                                          std::optional<double> height = std::nullopt) {
    veltrano::models::File file;
    file.Type.Set(type);
    file.MimeType.Set("image/jpeg");
    if (filename)
        file.Filename.Set(*filename);
    if (width)
        file.Width.Set(*width);
    if (height)
        file.Height.Set(*height);
    return file;
}

// The metadata of a texture after its images were renamed: all five image roles, a hatch and a colour.
inline veltrano::models::MetaFile TextureMeta() {
    // One text serves both as the texture id and as the prefix of every image name, so the names
    // always match the id.
    const GS::UniString g = "5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21";
    veltrano::models::MetaFile meta;
    meta.TextureId.Set(GS::Guid(g));
    meta.MainColorHex.Set("a0b1c2");
    meta.Files.Set({
        PackageFile("vector hatch single", GS::UniString("hatch.pat")),
        PackageFile("Diffuse Texture", g + "_diffuse.jpg"),
        PackageFile("albedo texture", g + "_albedo.jpg", 0.215, 0.0651),
        PackageFile("ao texture", g + "_ao.jpg"),
        PackageFile("ALPHA TEXTURE", g + "_alpha.jpg"),
        PackageFile("normal texture", g + "_normal.jpeg"),
        PackageFile("alpha texture", g + "_second_alpha.jpg"),
    });
    return meta;
}

} // namespace gdltest
