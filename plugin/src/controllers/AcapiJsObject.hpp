#pragma once

#include "controllers/IBrowserWindow.hpp"
#include "models/PluginConfig.hpp"
#include "upkeep/UpdateService.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/Ref.hpp"
#include "GSRoot/UniString.hpp"
#include "JavascriptEngine/JSValues.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvane::xdWebEngine {

// The "ACAPI" object that every browser window registers in its page: the only way the maker's pages
// reach the add-on. Its functions run on the host's main thread, called by the host's JavaScript engine;
// no exception leaves any of them. A failing function (all but "getVersionInfo" and "setWindowTitle")
// reports "failed" and the failure's text in the host's report window, as an alert, and answers nothing.
//
// The functions act only for the maker's pages: a call is judged by the address of the document that made
// it, which the host hands with the call, never by what the window shows when the call is handled (a page
// may have moved on meanwhile). That document must be an https page, on the default port, of one of the
// maker's hosts the add-on already trusts: the hosts of the https addresses in its settings and of its
// windows' own addresses. A call from any other page has no effect and answers nothing; the debug output
// says which function was refused and for which address (without its user information).
//
// `window` is not owned: the window owns the browser that keeps the object, so it outlives every call.
struct WindowPage {
    // The addresses of the add-on's own windows' pages: their hosts are the maker's.
    std::vector<GS::UniString> windowAddresses;
};
JS::Object* CreateAcapiJsObject(const GS::UniString& versionText, IBrowserWindow* window, WindowPage page);

// The maker's hosts, in lower case: those of the https addresses in the settings (the relay's and every
// language's service addresses, see ServiceAddresses) and of the window addresses.
std::set<std::string> MakersHosts(const zorvane::pluginConfig::StoredConfiguration& settings,
                                  const std::vector<GS::UniString>& windowAddresses);
std::set<std::string> MakersHosts(const std::vector<GS::UniString>& settingsAddresses,
                                  const std::vector<GS::UniString>& windowAddresses);

// Whether `address` is an https page on the default port of one of `hosts` (compared regardless of case).
// Addresses without a host (data:, about:blank, an empty one) are no page of any host.
bool IsMakersPage(const GS::UniString& address, const std::set<std::string>& hosts);

// The address as it may be written out: any user name and password before the host left out.
GS::UniString AddressWithoutUserInfo(const GS::UniString& address);

// The argument as text when the page passed a string; an empty text for anything else, nothing included.
GS::UniString GetJsStringArgument(GS::Ref<JS::Base> argument);

// The answer of "update" for what the validation returned: "hasProducts" whether a list came back (an empty
// one too), "productsToReport" the building materials' names in the list's order, unset and empty values
// left out of the JSON text.
GS::UniString UpdateResultText(const std::optional<GS::Array<veltrano::services::RemovedTexture>>& removed);

} // namespace zorvane::xdWebEngine
