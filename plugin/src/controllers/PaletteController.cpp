#include "controllers/PaletteController.hpp"

#include <utility>

namespace zorvane::controllers {

services::SingletonHolder<PaletteController> PaletteController::holder;

std::shared_ptr<PaletteController> PaletteController::getInstance() {
    return holder.Get();
}

void PaletteController::RegisterFactory(const WindowId& id, Factory factory) {
    factories.Put(id, std::move(factory));
}

void PaletteController::RegisterTitle(const WindowId& id, const GS::UniString& title) {
    titles.Add(id, title);
}

void PaletteController::RegisterUrlProvider(const WindowId& id, UrlProvider provider) {
    urlProviders.Add(id, std::move(provider));
}

void PaletteController::RegisterSize(const WindowId& id, short width, short height) {
    sizes.Add(id, GS::Pair<short, short>(width, height));
}

void PaletteController::RegisterOnShown(const WindowId& id, std::function<void()> callback) {
    onShown.Add(id, std::move(callback));
}

void PaletteController::Show(const WindowId& id) {
    // Everything taken from the tables is copied before the first call into a window: a dialog's modal loop
    // runs inside these calls, and what the page does there may add to the same tables.
    if (const WindowPtr* live = windows.GetPtr(id)) {
        const WindowPtr window = *live;
        if (!window->IsVisible())
            window->Show();
        return;
    }

    const Factory* factory = factories.GetPtr(id);
    const UrlProvider* urlProvider = urlProviders.GetPtr(id);
    const GS::UniString* title = titles.GetPtr(id);
    const GS::Pair<short, short>* size = sizes.GetPtr(id);
    // An id registered only in part cannot make a usable window; it is treated like an unknown id rather than
    // calling an empty function or reading an entry that is not there.
    if (factory == nullptr || !*factory || urlProvider == nullptr || !*urlProvider || title == nullptr ||
        size == nullptr)
        return;
    const Factory makeWindow = *factory;
    const UrlProvider provideUrl = *urlProvider;
    const GS::UniString openTitle = *title;
    const GS::Pair<short, short> openSize = *size;

    WindowPtr window = makeWindow();
    if (window == nullptr)
        return;
    windows.Add(id, window);

    try {
        window->Open(provideUrl(), openSize.first, openSize.second, openTitle);
        window->Show();
    } catch (...) {
        // A window that failed to open or show is not kept, so that the next Show starts afresh instead of
        // showing a half-made window (or, for a dialog, one whose showing is over).
        ReleaseWindow(id, window);
        throw;
    }

    if (!window->isPersistent()) {
        ReleaseWindow(id, window);
        window.reset(); // destroys the dialog now, before the one-shot call below
    }

    if (std::function<void()>* callback = onShown.GetPtr(id)) {
        // Taken out before the call, so that it stays a one-shot call even when it throws or registers anew.
        const std::function<void()> call = std::move(*callback);
        onShown.Delete(id);
        if (call)
            call();
    }
}

void PaletteController::Navigate(const WindowId& id, const GS::UniString* suffix) {
    const WindowPtr* live = windows.GetPtr(id);
    const UrlProvider* urlProvider = urlProviders.GetPtr(id);
    if (live == nullptr || urlProvider == nullptr || !*urlProvider)
        return;
    const WindowPtr window = *live;
    const UrlProvider provideUrl = *urlProvider;
    window->Navigate(provideUrl(), suffix);
}

void PaletteController::SetTitle(const WindowId& id, const GS::UniString& title) {
    if (const WindowPtr* live = windows.GetPtr(id)) {
        const WindowPtr window = *live;
        window->SetTitle(title);
    }
}

void PaletteController::ReleaseWindow(const WindowId& id, const WindowPtr& window) {
    if (const WindowPtr* entry = windows.GetPtr(id); entry != nullptr && *entry == window)
        windows.Delete(id);
}

} // namespace zorvane::controllers
