#pragma once

#include "standin/ServiceRouter.hpp"
#include "standin/TextureCatalogue.hpp"

#include <memory>
#include <string>

namespace standin {

// The path below which the service hands out texture packages; the TextureId follows it.
inline constexpr const char* texturePackagePath = "/api/textures/update/";

// GET texturePackagePath + TextureId, with any query: 200 with the texture's package as application/zip,
// 404 for an id that is no GUID or that the catalogue does not hold. The id is read in either letter case.
void AddTexturePackageRoutes(ServiceRouter& router, std::shared_ptr<const TextureCatalogue> catalogue);

} // namespace standin
