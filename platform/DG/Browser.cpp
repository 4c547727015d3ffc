/*
 * Each browser call forwards to the host with the panel's window id and this item's id, and that
 * pair names the browser to the host.
 */
#include "DG/Browser.hpp"

#include "HostInterface/HostOperations.hpp"

namespace DG {

void BrowserBase::LoadURL(const GS::UniString& url) {
    HostBrowserLoad(GetPanel().windowId, GetId(), url);
}

void BrowserBase::Reload() {
    HostBrowserReload(GetPanel().windowId, GetId());
}

void BrowserBase::RegisterAsynchJSObject(GS::Ref<JS::Object> object) {
    HostBrowserRegisterObject(GetPanel().windowId, GetId(), object);
}

void BrowserBase::DeleteAllCookies() {
    HostBrowserDeleteCookies(GetPanel().windowId, GetId());
}

bool BrowserBase::ExecuteJS(const GS::UniString& script) {
    return HostBrowserExecute(GetPanel().windowId, GetId(), script) == NoError;
}

GS::UniString BrowserBase::GetURL() const {
    GS::UniString url;
    // On a host failure the local string is dropped and an empty one returned.
    if (HostBrowserGetURL(GetPanel().windowId, GetId(), &url) != NoError)
        return GS::UniString();
    return url;
}

} // namespace DG
