#pragma once

#include "services/SingletonHolder.hpp"

#include "controllers/IBrowserWindow.hpp"
#include "controllers/PaletteIdentifiers.hpp"

#include "GSRoot/HashTable.hpp"
#include "GSRoot/Pair.hpp"
#include "GSRoot/UniString.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zorvane::controllers {

// The one place that knows the add-on's browser windows: how to make each, which page it shows, its
// default title and size, and which of them are alive. Everything else only asks it to show, reload or
// retitle a window by its identifier.
//
// All calls come on the host's main thread; the tables are not locked. A modal dialog's showing runs the
// host's modal loop inside Show, so any call may arrive nested inside another Show.
class PaletteController {
public:
    using WindowId = zorvane::xdWebEngine::PaletteIdentifiers;
    using WindowPtr = std::shared_ptr<zorvane::xdWebEngine::IBrowserWindow>;
    using Factory = std::function<WindowPtr()>;
    using UrlProvider = std::function<GS::UniString()>;

    // The process's one controller, made on first use.
    static std::shared_ptr<PaletteController> getInstance();

    // The add-on uses getInstance; a controller of its own lets a caller (a test) start from empty tables.
    PaletteController() = default;
    PaletteController(const PaletteController&) = delete;
    PaletteController& operator=(const PaletteController&) = delete;

    // Stores the factory under id, replacing an earlier one.
    void RegisterFactory(const WindowId& id, Factory factory);
    // These three keep the entry registered first for id and drop later ones.
    void RegisterTitle(const WindowId& id, const GS::UniString& title);
    void RegisterUrlProvider(const WindowId& id, UrlProvider provider);
    void RegisterSize(const WindowId& id, short width, short height);
    // A call made once, after the next window made for id has been shown for the first time. Keeps the
    // entry registered first, like the other one-per-window settings.
    void RegisterOnShown(const WindowId& id, std::function<void()> callback);

    // Shows the live window for id when it is hidden; otherwise makes, opens and shows a new one. A window
    // that is not persistent is released once its showing ends. A window is made only for an id that has a
    // factory, an address provider, a title and a size; for any other id nothing happens.
    void Show(const WindowId& id);
    // Reloads the live window's page (followed by *suffix when given); nothing when no window is live.
    void Navigate(const WindowId& id, const GS::UniString* suffix);
    // Retitles the live window; the title registered for new windows stays as it is.
    void SetTitle(const WindowId& id, const GS::UniString& title);

private:
    // Removes id's entry when it still holds `window` (a nested call may have changed the table meanwhile).
    void ReleaseWindow(const WindowId& id, const WindowPtr& window);

    // Declared in this order so that destruction releases a live palette before the factories that made it.
    GS::HashTable<WindowId, Factory> factories;
    GS::HashTable<WindowId, WindowPtr> windows;
    GS::HashTable<WindowId, UrlProvider> urlProviders;
    GS::HashTable<WindowId, GS::UniString> titles;
    GS::HashTable<WindowId, GS::Pair<short, short>> sizes;
    GS::HashTable<WindowId, std::function<void()>> onShown;

    static services::SingletonHolder<PaletteController> holder;
};

} // namespace zorvane::controllers
