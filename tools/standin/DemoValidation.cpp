/*
 * Gives every texture of the catalogue a validation state, keyed by its TextureId. The default is
 * "ToUpdate" with no date. The texture named demoValidTexture becomes "Valid" until
 * demoValidUntil, and the one named demoWithdrawnTexture becomes "Removed".
 */
#include "standin/DemoValidation.hpp"

#include <string>

namespace standin {

void SetDemoValidationStates(ValidationService& validation, const TextureCatalogue& catalogue) {
    for (const FixtureTexture& texture : catalogue.Textures()) {
        ValidationService::TextureState state{"ToUpdate", std::nullopt};
        if (texture.name == demoValidTexture)
            state = {"Valid", demoValidUntil};
        else if (texture.name == demoWithdrawnTexture)
            state = {"Removed", std::nullopt};
        // The key is the TextureId converted to UTF-8 text, one state per texture.
        validation.SetState(texture.textureId.ToUniString().ToUtf8(), state);
    }
}

} // namespace standin
