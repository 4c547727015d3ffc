#include "standin/PageRoutes.hpp"

#include "standin/PageFiles.hpp"

#include <stdexcept>
#include <string>

namespace standin {

namespace {

struct PageRoute {
    const char* path;
    const char* file;
    const char* contentType;
};

const PageRoute pageRoutes[] = {
    {"/settings", "settings.html", "text/html; charset=utf-8"},
    {"/data-consent", "data-consent.html", "text/html; charset=utf-8"},
    {"/import-texture", "import-texture.html", "text/html; charset=utf-8"},
    {"/verify-textures", "verify-textures.html", "text/html; charset=utf-8"},
    {"/import-texture-complete", "import-texture-complete.html", "text/html; charset=utf-8"},
    {"/page-common.js", "page-common.js", "text/javascript; charset=utf-8"},
    {"/page-style.css", "page-style.css", "text/css; charset=utf-8"},
};

const char* PageContent(const std::string& file) {
    for (std::size_t i = 0; i < pageFileCount; ++i) {
        if (file == pageFiles[i].name)
            return pageFiles[i].content;
    }
    throw std::logic_error("no page file " + file);
}

} // namespace

void AddPageRoutes(ServiceRouter& router) {
    for (const auto& route : pageRoutes) {
        ServiceResponse response;
        response.contentType = route.contentType;
        response.body = PageContent(route.file);
        // The add-on's windows always load the page anew.
        response.extraFields.push_back({"Cache-Control", "no-store"});
        router.Add("GET", route.path,
                   [response](const ServiceRequest&, std::string_view) { return response; });
    }
}

} // namespace standin
