/*
 * Builds the page's "ACAPI" object for a browser window. It reads the version text from the
 * window's resource module and collects the addresses whose pages the object acts for. It then
 * hands a new object to the browser each time it is called.
 */
#include "BrowserJsObject.hpp"

#include "BrowserWindowTable.hpp"
#include "controllers/AcapiJsObject.hpp"

#include "RS/ResourceModule.hpp"

namespace zorvane::xdWebEngine {

namespace {
constexpr Int32 VersionStringList = 32000;
constexpr Int32 VersionItem = 2;
} // namespace

void RegisterJsObject(DG::Browser& browser, Int64 resourceModule, IBrowserWindow* window,
                      const GS::UniString& address) {
    GS::UniString versionText;
    // The result is ignored: on failure the read leaves versionText empty.
    RSGetIndString_ParamAdapter(&versionText, VersionStringList, VersionItem, resourceModule,
                                RSStringListItems, __FILE__, __LINE__);
    // The window's own address and those of the other windows name the maker's hosts, with the settings'.
    WindowPage page{{address}};
    // All five table addresses are added, so the window's own address can appear twice.
    for (const auto id : {PaletteIdentifiers::Config, PaletteIdentifiers::ShareData,
                          PaletteIdentifiers::Import, PaletteIdentifiers::Update, PaletteIdentifiers::Msg})
        page.windowAddresses.push_back(WindowPageAddress(id));
    // A new object is made on every call, once per Open and per dialog Navigate.
    browser.RegisterAsynchJSObject(
        GS::Ref<JS::Object>(CreateAcapiJsObject(versionText, window, std::move(page))));
}

} // namespace zorvane::xdWebEngine
