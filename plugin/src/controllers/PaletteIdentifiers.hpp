#pragma once

namespace zorvane::xdWebEngine {

// The add-on's five browser windows. Each name is also the window's default title.
enum class PaletteIdentifiers : int {
    Config = 1,
    ShareData = 2,
    Import = 3,
    Update = 4,
    Msg = 5,
};

} // namespace zorvane::xdWebEngine
