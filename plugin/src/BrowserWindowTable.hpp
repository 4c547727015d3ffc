#pragma once

#include "controllers/PaletteController.hpp"

namespace zorvane::xdWebEngine {

// The host of the maker's texture-generator service, which serves the pages of all five windows.
constexpr const char* TextureGeneratorHost = "generator.veltrano.example";

// The page each window shows: the service's host over HTTPS and the window's path, nothing after it.
GS::UniString WindowPageAddress(const PaletteIdentifiers& id);

// Registers the five browser windows with the controller, for the ids 1, 3, 2, 4, 5 and for each its
// factory, title, page address and size. Windows 1, 2, 3 and 5 are modal dialogs, window 4 a palette.
void RegisterBrowserWindows(controllers::PaletteController& controller);

} // namespace zorvane::xdWebEngine
