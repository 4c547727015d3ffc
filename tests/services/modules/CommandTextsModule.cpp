// The held command texts in a module of their own, so that a test can load and unload them as the host
// loads and unloads the add-on. The module holds a text under a list, hands out its bytes, and drops it.

#include "services/PostedCommandTexts.hpp"

#include <cstddef>
#include <cstring>

namespace {
// Stands in for a list the host made; only its address matters.
int listMarker;
} // namespace

// 1 when the held text came back unchanged and the list's texts were all dropped again, else 0.
extern "C" __attribute__((visibility("default"))) int HoldAndDropOneText() {
    const auto* list = reinterpret_cast<const HostCommandParamList*>(&listMarker);
    const char* held = zorvane::services::HoldCommandText(list, "https://example.test/texture");
    const bool same = std::strcmp(held, "https://example.test/texture") == 0;
    const std::size_t whileHeld = zorvane::services::HeldCommandTextCount();
    zorvane::services::DropCommandTexts(list);
    return same && whileHeld == 1 && zorvane::services::HeldCommandTextCount() == 0 ? 1 : 0;
}
