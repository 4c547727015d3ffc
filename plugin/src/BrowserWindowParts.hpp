#pragma once

#include "controllers/IBrowserWindow.hpp"

#include "DG/Browser.hpp"

// What the dialog and the palette do alike with the browser they hold.
namespace zorvane::xdWebEngine {

// Passes the browser's address changes to the window's urlChangeHandler, when one is set at this call.
void ForwardUrlChanges(DG::Browser& browser, IBrowserWindow& window);

// Sizes the browser to a client area of width by height, less the window's margin around it.
void FitBrowser(DG::Browser& browser, short width, short height);

} // namespace zorvane::xdWebEngine
