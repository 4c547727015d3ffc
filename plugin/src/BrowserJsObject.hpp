#pragma once

#include "controllers/IBrowserWindow.hpp"

#include "DG/Browser.hpp"

namespace zorvane::xdWebEngine {

// Registers a new "ACAPI" object bound to `window` in its browser. The version text the object answers is
// read from the window's own resource module; it stays empty when that read fails. The object acts only for
// calls from pages of the maker's hosts: those of `address` (the address the window loaded), of the other
// windows' pages and of the settings' addresses.
void RegisterJsObject(DG::Browser& browser, Int64 resourceModule, IBrowserWindow* window,
                      const GS::UniString& address);

} // namespace zorvane::xdWebEngine
