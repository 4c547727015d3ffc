#include "standin/PageRoutes.hpp"

#include "standin/DemoValidation.hpp"
#include "standin/FixtureTextures.hpp"
#include "standin/StandinService.hpp"

#include "Resources.hpp"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

using standin::ServiceRequest;
using standin::ServiceResponse;

namespace {

const std::string generatorTitle = "<title>Texture generator</title>";
const std::string servicesTitle = "<title>Services</title>";

class PageRoutesTest : public ::testing::Test {
protected:
    PageRoutesTest() : catalogue(standin::MakeFixtureTextures()) {
        standin::AddPageRoutes(router, catalogue);
    }

    ServiceResponse Get(const std::string& target) const {
        ServiceRequest request;
        request.method = "GET";
        request.target = target;
        request.path = target.substr(0, target.find('?'));
        if (target.find('?') != std::string::npos)
            request.query = target.substr(target.find('?') + 1);
        return router.Dispatch(request);
    }

    standin::TextureCatalogue catalogue;
    standin::ServiceRouter router;
};

// One language configuration as the add-on carries it: its code and the addresses of its two website pages.
struct LanguagePages {
    std::string code;
    std::string textureUrl;
    std::string servicesUrl;
};

std::vector<LanguagePages> AddOnLanguages() {
    std::vector<LanguagePages> languages;
    for (Int32 list = resources::FirstDefaultLanguage;
         list < resources::FirstDefaultLanguage + resources::DefaultLanguageCount; ++list) {
        GS::UniString text;
        EXPECT_TRUE(RSGetIndString_ParamAdapter(&text, list, 1, HostResourceModule(), 0, __FILE__, __LINE__));
        rapidjson::Document document;
        const std::string utf8 = text.ToCStr(GS::CC_UTF8);
        document.Parse(utf8.c_str());
        if (document.HasParseError() || !document.IsObject() || !document.HasMember("code") ||
            !document.HasMember("textureUrl") || !document.HasMember("servicesUrl")) {
            ADD_FAILURE() << list << " is no language configuration";
            continue;
        }
        languages.push_back({document["code"].GetString(), document["textureUrl"].GetString(),
                             document["servicesUrl"].GetString()});
    }
    return languages;
}

// The target of an address on the maker's website; empty when the address is elsewhere.
std::string WebsiteTarget(const std::string& address) {
    const std::string website = "https://www.veltrano.example/";
    return address.starts_with(website) ? address.substr(website.size() - 1) : std::string();
}

} // namespace

// Every language the add-on knows opens pages that the stand-in serves, on a host its certificate names.
TEST_F(PageRoutesTest, EveryLanguagesTextureGeneratorAndServicesAddressGivesItsPage) {
    const std::vector<LanguagePages> languages = AddOnLanguages();
    ASSERT_EQ(languages.size(), 7u);
    for (const LanguagePages& language : languages) {
        SCOPED_TRACE(language.code);
        struct Case {
            std::string address;
            std::string title;
        };
        // As the add-on opens them: the language's address with the relay's query after it.
        const Case cases[] = {
            {language.textureUrl + "&download=https://relay.veltrano.example/VLTRelay/"
                                   "6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5/?download&PluginVersion=v2.2.2",
             generatorTitle},
            {language.servicesUrl + "?download=https://relay.veltrano.example/VLTRelay/"
                                    "6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5/?download&PluginVersion=v2.2.2",
             servicesTitle},
        };
        for (const Case& c : cases) {
            const std::string target = WebsiteTarget(c.address);
            ASSERT_FALSE(target.empty()) << c.address;
            const ServiceResponse response = Get(target);
            EXPECT_EQ(response.status, 200) << target;
            EXPECT_EQ(response.contentType, "text/html; charset=utf-8") << target;
            EXPECT_NE(response.body.find(c.title), std::string::npos) << target;
        }
    }
}

TEST_F(PageRoutesTest, ServesEachPageAndFileAtItsPath) {
    struct Case {
        const char* path;
        int status;
        const char* contentType;
        const char* carries;
    };
    const Case cases[] = {
        {"/settings", 200, "text/html; charset=utf-8", "<title>Settings</title>"},
        {"/data-consent", 200, "text/html; charset=utf-8", "<title>Data sharing</title>"},
        {"/import-texture", 200, "text/html; charset=utf-8", "<title>Import a texture</title>"},
        {"/verify-textures", 200, "text/html; charset=utf-8", "<title>Verify textures</title>"},
        {"/import-texture-complete", 200, "text/html; charset=utf-8", "<title>Import complete</title>"},
        {"/page-common.js", 200, "text/javascript; charset=utf-8", "async function call(name, ...args)"},
        {"/send-to-host.js", 200, "text/javascript; charset=utf-8", "async function sendToHost()"},
        {"/page-style.css", 200, "text/css; charset=utf-8", "button.primary"},
        {"/nl-be/textuurgenerator/gevelstenen", 200, "text/html; charset=utf-8",
         "<title>Texture generator</title>"},
        {"/nl-be/kies-een-duurzaam-alternatief-voor-uw-project", 200, "text/html; charset=utf-8",
         "<title>Services</title>"},
        {"/nl-be/textuurgenerator/", 404, "text/plain; charset=utf-8", "Not Found\n"},
        {"/nl-be/textuurgenerator/gevelstenen/", 404, "text/plain; charset=utf-8", "Not Found\n"},
        {"/texture-generator.html", 404, "text/plain; charset=utf-8", "Not Found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ServiceResponse response = Get(c.path);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.contentType, c.contentType);
        EXPECT_NE(response.body.find(c.carries), std::string::npos);
    }
}

// Both website pages offer every fixture texture by name with its download address, the one the demo's
// validation reports withdrawn first and chosen, and list them for a reader.
TEST_F(PageRoutesTest, TheWebsitePagesOfferEveryFixtureTextureTheWithdrawnOneChosen) {
    EXPECT_STREQ(standin::demoWithdrawnTexture, "three-articles");
    for (const char* path : {standin::textureGeneratorPaths[0], standin::servicesPaths[0]}) {
        SCOPED_TRACE(path);
        const std::string page = Get(path).body;
        const std::string options =
            R"(<select id="texture">
<option value="three-articles" data-download="https://localhost/api/textures/update/1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D" selected>three-articles: three articles of different colours</option>
<option value="normal" data-download="https://localhost/api/textures/update/6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7">normal: an ordinary facade brick, one article</option>
<option value="no-pattern-type" data-download="https://localhost/api/textures/update/2B3C4D5E-6F7A-4B8C-9DAE-1F2A3B4C5D6E">no-pattern-type: a paver without PatternType</option>
<option value="no-metadata" data-download="https://localhost/api/textures/update/3C4D5E6F-7A8B-4C9D-AEBF-2A3B4C5D6E7F">no-metadata: a package without its metadata document</option>
<option value="corrupt-package" data-download="https://localhost/api/textures/update/4D5E6F7A-8B9C-4DAE-BFC0-3B4C5D6E7F80">corrupt-package: an ordinary package cut off after half its bytes</option>
<option value="bad-main-color" data-download="https://localhost/api/textures/update/5E6F7A8B-9CAD-4EBF-80D1-4C5D6E7F8091">bad-main-color: a MainColorHex that is no hexadecimal number</option>
<option value="no-joint" data-download="https://localhost/api/textures/update/7A8B9CAD-BECF-4D01-92E3-5D6E7F8091A2">no-joint: metadata without a Joint</option>
</select>)";
        EXPECT_NE(page.find(options), std::string::npos) << page;
        for (const standin::FixtureTexture& texture : catalogue.Textures()) {
            const std::string row =
                "<tr><td>" + texture.name + "</td><td>" + texture.description + "</td><td><code>" +
                standin::StandinService::DownloadAddress(texture.textureId) + "</code></td></tr>\n";
            EXPECT_NE(page.find(row), std::string::npos) << texture.name;
        }
        EXPECT_EQ(page.find("<!--fixture-"), std::string::npos);
    }
}

// Names and descriptions go into the page as text, never as markup.
TEST(PageRoutes, TextureTextsAreEscaped) {
    std::vector<standin::FixtureTexture> textures = standin::MakeFixtureTextures();
    textures.resize(1);
    textures[0].name = R"(a"b<c>)";
    textures[0].description = "x & 'y'";
    const standin::TextureCatalogue catalogue(std::move(textures));
    standin::ServiceRouter router;
    standin::AddPageRoutes(router, catalogue);
    ServiceRequest request;
    request.method = "GET";
    request.target = request.path = standin::textureGeneratorPaths[0];
    const std::string page = router.Dispatch(request).body;
    EXPECT_NE(
        page.find(
            R"(<option value="a&quot;b&lt;c&gt;" data-download="https://localhost/api/textures/update/6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7" selected>a&quot;b&lt;c&gt;: x &amp; &#39;y&#39;</option>)"),
        std::string::npos)
        << page;
}
