#pragma once

#include "standin/ServiceRouter.hpp"

namespace standin {

// GET of the browser windows' five pages ("/settings", "/data-consent", "/import-texture",
// "/verify-textures", "/import-texture-complete") and of the script and style sheet they share, each as
// the page file compiled in, with its content type.
void AddPageRoutes(ServiceRouter& router);

} // namespace standin
