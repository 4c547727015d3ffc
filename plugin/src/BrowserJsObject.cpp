#include "BrowserJsObject.hpp"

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
    RSGetIndString_ParamAdapter(&versionText, VersionStringList, VersionItem, resourceModule,
                                RSStringListItems, __FILE__, __LINE__);
    // The panel and item, not the browser object: they name the same browser for as long as the host
    // keeps the object.
    WindowPage page{address, [panel = browser.GetPanel(), item = browser.GetId()] {
                        return DG::Browser(panel, item).GetURL();
                    }};
    browser.RegisterAsynchJSObject(
        GS::Ref<JS::Object>(CreateAcapiJsObject(versionText, window, std::move(page))));
}

} // namespace zorvane::xdWebEngine
