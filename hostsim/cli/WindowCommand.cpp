/*
 * Opens one of the add-on's windows in a simulated host with a browser and saves a screenshot once
 * the window's page signals it is ready. A modal window is handled inside Show by a modal hook,
 * which saves the picture and asks the window to close so Show can return. The Update window is
 * instead looked up by its title after Show and saved then. The report lines gathered meanwhile
 * are printed whether or not the browser started.
 */
#include "hostsim/cli/WindowCommand.hpp"

#include "hostsim/SimulatedHost.hpp"
#include "hostsim/browser/KeyPin.hpp"

#include "BrowserWindowTable.hpp"
#include "controllers/PaletteController.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace hostsim::cli {

namespace {

using zorvane::xdWebEngine::PaletteIdentifiers;

// The longest wait for a page's readiness flag before its screenshot is given up.
constexpr std::chrono::seconds PageLimit(30);

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::invalid_argument("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A path that does not exist counts as new unless checking it failed; an existing one must be an
// empty directory. Any filesystem error gives false.
bool IsNewOrEmptyFolder(const fs::path& root) {
    std::error_code ec;
    if (!fs::exists(root, ec))
        return !ec;
    return fs::is_directory(root, ec) && fs::is_empty(root, ec);
}

// Waits for the window's page to have loaded and made its first calls, then saves its picture.
bool SaveWhenLoaded(SimulatedHost& host, Int32 window, const fs::path& file, std::ostream& out) {
    WindowSystem& windows = host.Windows();
    // The page is ready once its root element has data-ready set to "1"; the result is compared as
    // the text "true", and no answer counts as not yet.
    const bool loaded = windows.PumpUntil(
        [&] {
            return windows.Evaluate(window, "document.documentElement.dataset.ready === '1'").value_or("") ==
                   "true";
        },
        PageLimit);
    const WindowState* state = windows.Find(window);
    out << "window \"" << state->title.ToUtf8() << "\" " << state->width << "x" << state->height << " on "
        << state->browsers.at(1).url << "\n";
    if (!loaded) {
        out << "the page did not finish loading within " << PageLimit.count() << " s\n";
        return false;
    }
    const auto picture = windows.Screenshot(window);
    if (!picture)
        return false;
    // trunc replaces an earlier file; the stream is checked after close, so a failure while
    // flushing also counts as not written.
    std::ofstream png(file, std::ios::binary | std::ios::trunc);
    png.write(reinterpret_cast<const char*>(picture->data()), static_cast<std::streamsize>(picture->size()));
    png.close();
    if (!png) {
        out << "cannot write " << file.string() << "\n";
        return false;
    }
    out << "saved " << file.string() << " (" << picture->size() << " bytes)\n";
    return true;
}

} // namespace

int RunWindowCommand(const WindowOptions& options, std::ostream& out) {
    if (!IsNewOrEmptyFolder(options.root))
        throw std::invalid_argument("the root folder must be new or empty: " + options.root.string());
    // The authority file is read before the root is created, so an unreadable file throws and
    // leaves nothing behind.
    const std::string authority = ReadWhole(options.caFile);
    fs::create_directories(options.root);
    SimulatedHost host(options.root);

    ChromiumLaunch launch;
    launch.hostResolverRules = {"MAP *.veltrano.example 127.0.0.1:" + std::to_string(options.pagesPort)};
    launch.trustedKeyPins = {PublicKeyPin(authority)};
    bool saved = false;
    if (host.StartBrowser(launch)) {
        const auto controller = zorvane::controllers::PaletteController::getInstance();
        zorvane::xdWebEngine::RegisterBrowserWindows(*controller);
        // The option's number is taken as the window identifier as it stands.
        const auto id = static_cast<PaletteIdentifiers>(options.window);
        // The hook runs while a modal window's loop runs inside Show: it saves the picture and
        // then asks the window to close, so that Show returns.
        host.Windows().SetModalHook([&](Int32 window) {
            saved = SaveWhenLoaded(host, window, options.screenshot, out);
            host.Windows().RequestClose(window);
        });
        controller->Show(id);
        // The Update window is not saved by the hook; it is found by its title after Show, saved,
        // and left open.
        if (id == PaletteIdentifiers::Update) {
            const WindowState* palette = host.Windows().FindByTitle(GS::UniString("Update"));
            if (palette != nullptr)
                saved = SaveWhenLoaded(host, palette->id, options.screenshot, out);
        }
        // The hook captures locals by reference, so it is removed before they go out of scope.
        host.Windows().SetModalHook(nullptr);
    }
    // The reports are printed also when the browser did not start, which then ends with 1.
    for (const auto& report : host.Outputs().Reports())
        out << "report: " << report.text << "\n";
    return saved ? 0 : 1;
}

} // namespace hostsim::cli
