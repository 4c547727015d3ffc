/*
 * Holds the fixture textures in a vector that is only read after construction, looked up by a
 * linear scan on id or name.
 */
#include "standin/TextureCatalogue.hpp"

#include <stdexcept>

namespace standin {

// Compares each texture with every earlier one, so a repeated id or name throws and names the
// later texture; this keeps Find and Named unambiguous.
TextureCatalogue::TextureCatalogue(std::vector<FixtureTexture> textures) : textures_(std::move(textures)) {
    for (std::size_t i = 0; i < textures_.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (textures_[i].textureId == textures_[k].textureId || textures_[i].name == textures_[k].name)
                throw std::invalid_argument("two catalogue textures share the name or id of " +
                                            textures_[i].name);
}

const FixtureTexture* TextureCatalogue::Find(const GS::Guid& textureId) const {
    for (const FixtureTexture& texture : textures_)
        if (texture.textureId == textureId)
            return &texture;
    return nullptr;
}

const FixtureTexture& TextureCatalogue::Named(const std::string& name) const {
    for (const FixtureTexture& texture : textures_)
        if (texture.name == name)
            return texture;
    throw std::out_of_range("no catalogue texture is named " + name);
}

} // namespace standin
