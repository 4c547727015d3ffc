/*
 * Tells the role of a package file by comparing its whole Type, without regard to case, with one
 * fixed text per role, each predicate passing its text to one shared check.
 */
#include "import/FileTypePredicates.hpp"

namespace {

// False for a null file or one whose Type holds no value, so a lookup's result can be passed as it
// is.
bool HasType(const veltrano::models::File* file, const char* type) {
    return file != nullptr && file->Type.value.has_value() &&
           file->Type.value->IsEqual(GS::UniString(type), GS::CaseInsensitive);
}

} // namespace

bool IsDiffuseTexture(const veltrano::models::File* file) {
    return HasType(file, "diffuse texture");
}
bool IsAlbedoTexture(const veltrano::models::File* file) {
    return HasType(file, "albedo texture");
}
bool IsAoTexture(const veltrano::models::File* file) {
    return HasType(file, "ao texture");
}
bool IsAlphaTexture(const veltrano::models::File* file) {
    return HasType(file, "alpha texture");
}
bool IsNormalTexture(const veltrano::models::File* file) {
    return HasType(file, "normal texture");
}
bool IsVectorHatch(const veltrano::models::File* file) {
    // Only the whole text matches: a Type of "vector hatch" alone is no hatch.
    return HasType(file, "vector hatch single");
}
