#pragma once

#include "standin/ServiceRouter.hpp"
#include "standin/TextureCatalogue.hpp"

#include <string>

namespace standin {

// GET of the browser windows' five pages ("/settings", "/data-consent", "/import-texture",
// "/verify-textures", "/import-texture-complete") and of the script and style sheet they share, each as
// the page file compiled in, with its content type. Also the maker's website as the add-on opens it in the
// system browser: for each language's texture-generator path ("/nl-be/textuurgenerator/gevelstenen", ...)
// the texture generator's page, for each language's services path the services page; both list the
// catalogue's textures (the demo's withdrawn one first and chosen) and push the chosen one's download
// address through the relay (script "/send-to-host.js").
void AddPageRoutes(ServiceRouter& router, const TextureCatalogue& catalogue);

// The texture generator's and the services page's paths on the maker's website, one of each per language.
extern const char* const textureGeneratorPaths[7];
extern const char* const servicesPaths[7];

} // namespace standin
