#pragma once

#include "controllers/IBrowserWindow.hpp"
#include "upkeep/UpdateService.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/Ref.hpp"
#include "GSRoot/UniString.hpp"
#include "JavascriptEngine/JSValues.hpp"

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

// The answer of "update" for what the validation returned: "hasProducts" whether a list came back (an empty
// one too), "productsToReport" the building materials' names in the list's order, unset and empty values
// left out of the JSON text.
GS::UniString UpdateResultText(const std::optional<GS::Array<veltrano::services::RemovedTexture>>& removed);

} // namespace zorvane::xdWebEngine
