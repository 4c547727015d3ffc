#include "standin/PageRoutes.hpp"

#include "standin/DemoValidation.hpp"
#include "standin/PageFiles.hpp"
#include "standin/StandinService.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

// The seven localized paths under which the same texture-generator page is served.
const char* const textureGeneratorPaths[7] = {
    "/nl-be/textuurgenerator/gevelstenen",
    "/nl-nl/texture-generator/gevelstenen",
    "/fr-fr/generateur-de-texture/briques-de-parement",
    "/fr-be/generateur-de-texture/briques-de-parement",
    "/en/texture-generator/bricks",
    "/en-uk/texture-generator/facing-bricks",
    "/de-de/texturgenerator/verblender",
};
const char* const servicesPaths[7] = {
    "/nl-be/kies-een-duurzaam-alternatief-voor-uw-project",
    "/nl-nl/kies-een-duurzaam-alternatief-voor-uw-project",
    "/fr-fr/choisissez-une-alternative-durable-pour-votre-projet",
    "/fr-be/choisissez-une-alternative-durable-pour-votre-projet",
    "/en/choose-sustainable-alternative-your-project",
    "/en-uk/choose-sustainable-alternative-your-project",
    "/de-de/wahlen-sie-eine-nachhaltige-alternative-fur-ihr-projekt",
};

namespace {

constexpr const char* htmlType = "text/html; charset=utf-8";

// A fixed path, the compiled-in file it serves, and that file's content type.
struct PageRoute {
    const char* path;
    const char* file;
    const char* contentType;
};

const PageRoute pageRoutes[] = {
    {"/settings", "settings.html", htmlType},
    {"/data-consent", "data-consent.html", htmlType},
    {"/import-texture", "import-texture.html", htmlType},
    {"/verify-textures", "verify-textures.html", htmlType},
    {"/import-texture-complete", "import-texture-complete.html", htmlType},
    {"/page-common.js", "page-common.js", "text/javascript; charset=utf-8"},
    {"/send-to-host.js", "send-to-host.js", "text/javascript; charset=utf-8"},
    {"/page-style.css", "page-style.css", "text/css; charset=utf-8"},
};

// Linear search by file name. A missing file throws std::logic_error while the routes are being
// added, not when a page is requested.
const char* PageContent(const std::string& file) {
    for (std::size_t i = 0; i < pageFileCount; ++i) {
        if (file == pageFiles[i].name)
            return pageFiles[i].content;
    }
    throw std::logic_error("no page file " + file);
}

// Only the first occurrence of the marker is replaced. A template without the marker throws.
void Substitute(std::string& page, const std::string& marker, const std::string& text) {
    const std::size_t at = page.find(marker);
    if (at == std::string::npos)
        throw std::logic_error("a page lacks " + marker);
    page.replace(at, marker.size(), text);
}

// Text made safe to stand in HTML content and in a quoted attribute value.
std::string EscapeHtml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    // Each special character is replaced on its own, so "a<b & c" becomes "a&lt;b &amp; c". Both
    // quote characters are escaped, so the result also fits attributes in single quotes.
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The catalogue's textures, the demo's withdrawn one first: it is the one the page offers unless told
// otherwise, so that what the demo imports is what its update reports withdrawn.
std::vector<const FixtureTexture*> OfferedTextures(const TextureCatalogue& catalogue) {
    // Two passes keep every other texture in catalogue order. If no texture has the withdrawn
    // name, the list is simply the catalogue order.
    std::vector<const FixtureTexture*> offered;
    for (const FixtureTexture& texture : catalogue.Textures())
        if (texture.name == demoWithdrawnTexture)
            offered.push_back(&texture);
    for (const FixtureTexture& texture : catalogue.Textures())
        if (texture.name != demoWithdrawnTexture)
            offered.push_back(&texture);
    return offered;
}

// A page of the website that lists the catalogue's textures to choose from, as a selection and as a table;
// the texture generator and the services page differ in their title and heading alone.
std::string TextureChoicePage(const std::string& title, const std::string& heading,
                              const TextureCatalogue& catalogue) {
    std::string options;
    std::string rows;
    bool first = true;
    // Name, description and download address are escaped once and used in both the option and the
    // row. The first option offered is the one marked selected.
    for (const FixtureTexture* texture : OfferedTextures(catalogue)) {
        const std::string name = EscapeHtml(texture->name);
        const std::string description = EscapeHtml(texture->description);
        const std::string address = EscapeHtml(StandinService::DownloadAddress(texture->textureId));
        options += "<option value=\"" + name + "\" data-download=\"" + address + "\"" +
                   (first ? " selected" : "") + ">" + name + ": " + description + "</option>\n";
        rows += "<tr><td>" + name + "</td><td>" + description + "</td><td><code>" + address +
                "</code></td></tr>\n";
        first = false;
    }
    std::string page = PageContent("texture-choice.html");
    Substitute(page, "<!--title-->", title);
    Substitute(page, "<!--heading-->", heading);
    // These markers include their newline, so the line holding each marker is replaced. Each
    // generated option or row brings its own trailing newline.
    Substitute(page, "<!--fixture-options-->\n", options);
    Substitute(page, "<!--fixture-rows-->\n", rows);
    return page;
}

ServiceRouter::Handler Serve(const std::string& body, const char* contentType) {
    ServiceResponse response;
    response.contentType = contentType;
    response.body = body;
    // The add-on's windows always load the page anew.
    response.extraFields.push_back({"Cache-Control", "no-store"});
    // The response is captured by value, and a copy is returned for each request. Both the request
    // and its body are ignored.
    return [response](const ServiceRequest&, std::string_view) { return response; };
}

} // namespace

void AddPageRoutes(ServiceRouter& router, const TextureCatalogue& catalogue) {
    // File contents are read once, here at registration.
    for (const auto& route : pageRoutes)
        router.Add("GET", route.path, Serve(PageContent(route.file), route.contentType));
    // Each page is rendered once at registration and captured. Textures added to the catalogue
    // later do not appear until the routes are added again.
    const auto generator = Serve(TextureChoicePage("Texture generator", "Texture generator", catalogue), htmlType);
    for (const char* path : textureGeneratorPaths)
        router.Add("GET", path, generator);
    const auto services = Serve(
        TextureChoicePage("Services", "Sustainable alternatives for your project", catalogue), htmlType);
    for (const char* path : servicesPaths)
        router.Add("GET", path, services);
}

} // namespace standin
