#pragma once

#include "standin/FixtureTextures.hpp"

#include "GSRoot/Guid.hpp"

#include <string>
#include <vector>

namespace standin {

// The textures the service knows, looked up by TextureId. Read-only once made, so the server's thread
// may read it while others do.
class TextureCatalogue {
public:
    explicit TextureCatalogue(std::vector<FixtureTexture> textures);

    const std::vector<FixtureTexture>& Textures() const { return textures_; }
    // The texture with that TextureId; null when there is none.
    const FixtureTexture* Find(const GS::Guid& textureId) const;
    // The texture of that name ("normal", ...); throws std::out_of_range when there is none.
    const FixtureTexture& Named(const std::string& name) const;

private:
    std::vector<FixtureTexture> textures_;
};

} // namespace standin
