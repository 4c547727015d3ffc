#pragma once

#include "DG/BrowserTypes.hpp"
#include "DG/Item.hpp"

#include "GSRoot/Ref.hpp"
#include "GSRoot/UniString.hpp"
#include "JavascriptEngine/JSValues.hpp"

#include <functional>
#include <vector>

namespace DG {

// The address an embedded browser is about to go to.
class BrowserURLChangeArg {
public:
    GS::UniString url;
};

// Handlers of an embedded browser's address changes; each answers whether the change may go on.
class BrowserURLChangeEvent {
public:
    using Handler = std::function<bool(const BrowserBase&, const BrowserURLChangeArg&)>;
    void Add(Handler handler) { handlers_.push_back(std::move(handler)); }
    std::size_t Count() const { return handlers_.size(); }

private:
    std::vector<Handler> handlers_;
};

// An embedded browser on a browser item of a panel.
class BrowserBase : public Item {
public:
    BrowserBase(const PanelRef& panel, short itemId) : Item(panel, itemId) {}

    virtual void LoadURL(const GS::UniString& url);
    virtual void Reload();
    // Makes the object, with its functions, a property of the page's window in every page loaded from now
    // on. The browser keeps the object alive.
    virtual void RegisterAsynchJSObject(GS::Ref<JS::Object> object);
    virtual void DeleteAllCookies();
    // Runs the script in the page; false when the host could not hand it over.
    virtual bool ExecuteJS(const GS::UniString& script);
    // The address of the document the browser shows now, wherever its page has gone since it was loaded;
    // empty while nothing is shown or when the host cannot say.
    virtual GS::UniString GetURL() const;

    BrowserURLChangeEvent onURLChange;
};

class Browser : public BrowserBase {
public:
    using BrowserBase::BrowserBase;
};

} // namespace DG
