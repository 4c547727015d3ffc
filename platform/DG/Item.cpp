/*
 * Item sizes go through the host's item size operations, addressed by the panel's window id and
 * the item id.
 */
#include "DG/Item.hpp"

#include "HostInterface/HostOperations.hpp"

namespace DG {

void Item::SetSize(short width, short height) {
    HostItemSetSize(GetPanel().windowId, GetId(), width, height);
}

void Item::Resize(short horizontalChange, short verticalChange) {
    Int32 width = 0, height = 0;
    // If the size cannot be read, nothing is set; otherwise the changes are added, e.g. 120 wide
    // with -20 becomes 100.
    if (HostItemGetSize(GetPanel().windowId, GetId(), &width, &height) != NoError)
        return;
    HostItemSetSize(GetPanel().windowId, GetId(), width + horizontalChange, height + verticalChange);
}

short Item::GetWidth() const {
    Int32 width = 0, height = 0;
    HostItemGetSize(GetPanel().windowId, GetId(), &width, &height);
    return static_cast<short>(width);
}

short Item::GetHeight() const {
    Int32 width = 0, height = 0;
    HostItemGetSize(GetPanel().windowId, GetId(), &width, &height);
    return static_cast<short>(height);
}

} // namespace DG
