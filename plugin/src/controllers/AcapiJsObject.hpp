#pragma once

#include "controllers/IBrowserWindow.hpp"
#include "upkeep/UpdateService.hpp"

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
// The functions act only for a page of the maker's site: while the window's browser shows a document of
// the same origin (scheme, host and port) as the address the window itself loaded. A call from any other
// page (the window's page followed a link or a script elsewhere) has no effect and answers nothing; the
// debug output says which function was refused and why.
//
// `window` is not owned: the window owns the browser that keeps the object, so it outlives every call.
struct WindowPage {
    // The address the window loaded: a page of the maker's site.
    GS::UniString ownAddress;
    // Where the window's browser is now, asked anew at every call.
    std::function<GS::UniString()> currentAddress;
};
JS::Object* CreateAcapiJsObject(const GS::UniString& versionText, IBrowserWindow* window, WindowPage page);

// Whether `address` is of the same origin as `own`: the same scheme and port, and the same host regardless
// of case. Addresses without a host (data:, about:blank, an empty one) are of no site.
bool IsSameSite(const GS::UniString& own, const GS::UniString& address);

// The argument as text when the page passed a string; an empty text for anything else, nothing included.
GS::UniString GetJsStringArgument(GS::Ref<JS::Base> argument);

// The answer of "update" for what the validation returned: "hasProducts" whether a list came back (an empty
// one too), "productsToReport" the building materials' names in the list's order, unset and empty values
// left out of the JSON text.
GS::UniString UpdateResultText(const std::optional<GS::Array<veltrano::services::RemovedTexture>>& removed);

} // namespace zorvane::xdWebEngine
