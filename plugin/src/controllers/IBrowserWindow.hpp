#pragma once

#include "DG/BrowserTypes.hpp"
#include "GSRoot/UniString.hpp"

#include <functional>

namespace zorvane::xdWebEngine {

// What every browser window of the add-on offers the window controller and the pages' "ACAPI" object.
//
// There is deliberately no virtual destructor: every owner holds a window through a std::shared_ptr made from
// the concrete class, whose deleter destroys it through that class. The destructor is protected so that a
// window can never be deleted through this interface by mistake.
class IBrowserWindow {
public:
    // Called by the embedded browser when its address is about to change; empty unless someone sets it.
    std::function<bool(const DG::BrowserBase&, const DG::BrowserURLChangeArg&)> urlChangeHandler;

    explicit IBrowserWindow(bool persistent) : persistent(persistent) {}

    // A persistent window (a palette) outlives its showing; any other window (a modal dialog) lives for one.
    bool isPersistent() const { return persistent; }

    // A hook for work after the window is built; the windows have none.
    virtual void Prepare() = 0;
    // Loads `url`, gives the client area its size and the window its title, ready to be shown.
    virtual void Open(const GS::UniString& url, short width, short height, const GS::UniString& title) = 0;
    virtual void Resize(short width, short height) = 0;
    // Loads `url` followed directly by `*suffix` (or `url` alone when `suffix` is null) and reloads.
    virtual void Navigate(const GS::UniString& url, const GS::UniString* suffix) = 0;
    virtual void SetTitle(const GS::UniString& title) = 0;
    virtual void DeleteAllCookies() = 0;
    // Hands a script unchanged to the embedded browser's script execution and returns its result.
    virtual bool ForwardToBrowser(const GS::UniString& script) = 0;
    virtual bool IsVisible() = 0;
    // For a modal dialog this returns only once the dialog has closed.
    virtual bool Show() = 0;
    virtual bool Close() = 0;

protected:
    ~IBrowserWindow() = default;
    IBrowserWindow(const IBrowserWindow&) = default;
    IBrowserWindow& operator=(const IBrowserWindow&) = default;

private:
    bool persistent;
};

} // namespace zorvane::xdWebEngine
