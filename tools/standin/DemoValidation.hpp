#pragma once

#include "standin/TextureCatalogue.hpp"
#include "standin/validation/ValidationService.hpp"

namespace standin {

// The fixture textures that the demo's validation answers single out: "normal" stays valid with a later
// date, "three-articles" has been withdrawn. The texture-generator page offers the withdrawn one first, so
// that the texture the demo imports is the one its update reports withdrawn.
inline constexpr const char* demoValidTexture = "normal";
inline constexpr const char* demoValidUntil = "2041-06-30T00:00:00Z";
inline constexpr const char* demoWithdrawnTexture = "three-articles";

// Sets the demo's validation answers: demoValidTexture "Valid" until demoValidUntil, demoWithdrawnTexture
// "Removed", every other texture of the catalogue "ToUpdate".
void SetDemoValidationStates(ValidationService& validation, const TextureCatalogue& catalogue);

} // namespace standin
