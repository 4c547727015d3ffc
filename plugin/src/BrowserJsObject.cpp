#include "BrowserJsObject.hpp"

#include "controllers/AcapiJsObject.hpp"

#include "RS/ResourceModule.hpp"

namespace zorvane::xdWebEngine {

namespace {
constexpr Int32 VersionStringList = 32000;
constexpr Int32 VersionItem = 2;
} // namespace

void RegisterJsObject(DG::Browser& browser, Int64 resourceModule, IBrowserWindow* window) {
    GS::UniString versionText;
    RSGetIndString_ParamAdapter(&versionText, VersionStringList, VersionItem, resourceModule,
                                RSStringListItems, __FILE__, __LINE__);
    browser.RegisterAsynchJSObject(GS::Ref<JS::Object>(CreateAcapiJsObject(versionText, window)));
}

} // namespace zorvane::xdWebEngine
