#pragma once

#include "controllers/IBrowserWindow.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/Ref.hpp"
#include "GSRoot/UniString.hpp"
#include "JavascriptEngine/JSValues.hpp"

#include <functional>
#include <optional>

namespace zorvane::xdWebEngine {

// The "ACAPI" object that every browser window registers in its page: the only way the maker's pages
// reach the add-on. Its functions run on the host's main thread, called by the host's JavaScript engine;
// no exception leaves any of them. A failing function (all but "getVersionInfo" and "setWindowTitle")
// reports "failed" and the failure's text in the host's report window, as an alert, and answers nothing.
//
// `window` is not owned: the window owns the browser that keeps the object, so it outlives every call.
JS::Object* CreateAcapiJsObject(const GS::UniString& versionText, IBrowserWindow* window);

// The argument as text when the page passed a string; an empty text for anything else, nothing included.
GS::UniString GetJsStringArgument(GS::Ref<JS::Base> argument);

// The project upkeep's two services that the pages reach: recording the data-sharing consent, and the
// validation of the project's brand textures (the names of the building materials whose textures the
// maker withdrew; nothing when the project uses no brand texture). Start-up sets them; a function whose
// service is not set fails as any failing service does.
struct AcapiUpkeepServices {
    std::function<void(bool consent)> setConsent;
    std::function<std::optional<GS::Array<GS::UniString>>()> validateTextures;
};
void SetAcapiUpkeepServices(AcapiUpkeepServices services);

} // namespace zorvane::xdWebEngine
