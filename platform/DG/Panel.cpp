/*
 * Builds a host window from a dialog resource and relays the host's window events to attached
 * observers. The constructor parses the resource's frame, title and item sizes into a setup
 * record. It hands that record to HostWindowCreate with a callback bound to this panel and keeps
 * the returned id. Each later Dialog, ModalDialog and ModelessBase call passes that id to the
 * matching host operation. The callback runs OnHostEvent, which fans each event out to the
 * observers and, for close requests, to DefaultCloseRequested.
 */
#include "DG/Panel.hpp"

#include "HostInterface/HostOperations.hpp"
#include "RS/ResourceModule.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace DG {

namespace {

// A dialog resource as the host lays it out: a 32-bit length of the rest, then little-endian 16-bit
// fields: type, flags, left, top, width, height, the title as 8-bit text with a terminating zero, the
// item count, and per item its number, type, a third field, left, top, width and height.
class ResourceReader {
public:
    // The reader does not own the bytes; they must outlive it, here the loaded resource handle
    // that is freed after reading.
    ResourceReader(const char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool Int16At(Int16* value) {
        // Needs two unread bytes; on failure the offset stays where it was.
        if (offset_ + 2 > size_)
            return false;
        // Little-endian: bytes 0x34 then 0x12 read as 0x1234, and 0xFF 0xFF read as -1 once the
        // 16-bit pattern is taken as signed.
        const auto low = static_cast<unsigned char>(bytes_[offset_]);
        const auto high = static_cast<unsigned char>(bytes_[offset_ + 1]);
        *value = static_cast<Int16>(static_cast<UInt16>(low | (high << 8)));
        offset_ += 2;
        return true;
    }
    bool Skip(std::size_t count) {
        if (offset_ + count > size_)
            return false;
        offset_ += count;
        return true;
    }
    bool Text(std::string* text) {
        // Searches only the unread bytes for the terminating zero, so a title without one fails
        // instead of running past the buffer.
        const void* end = std::memchr(bytes_ + offset_, 0, size_ - offset_);
        if (end == nullptr)
            return false;
        const std::size_t length = static_cast<const char*>(end) - (bytes_ + offset_);
        text->assign(bytes_ + offset_, length);
        // Steps past the text and its zero, so an empty title advances by one byte.
        offset_ += length + 1;
        return true;
    }

private:
    const char* bytes_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Fills the setup's frame, title and items from the resource; a resource that is missing or cut short
// leaves what could not be read at its defaults.
void ReadDialogResource(Int64 module, short resourceId, HostWindowSetup* setup,
                        std::vector<HostWindowItem>* items) {
    GSHandle handle = RSLoadResource(RSDialogType, module, resourceId);
    if (handle == nullptr)
        return;
    ResourceReader reader(*handle, static_cast<std::size_t>(BMGetHandleSize(handle)));
    Int16 type = 0, flags = 0, left = 0, top = 0, width = 0, height = 0, count = 0;
    std::string title;
    // The header is read as one chain, so frame, title and items are applied only when all of it,
    // up to the item count, is present. The leading length is skipped, and the handle's size
    // bounds every read.
    if (reader.Skip(4) && reader.Int16At(&type) && reader.Int16At(&flags) && reader.Int16At(&left) &&
        reader.Int16At(&top) && reader.Int16At(&width) && reader.Int16At(&height) && reader.Text(&title) &&
        reader.Int16At(&count)) {
        setup->width = width;
        setup->height = height;
        setup->title = GS::UniString(title, GS::CC_UTF8);
        // A negative count runs no items. An item cut short ends the loop, and the items read
        // before it are kept.
        for (Int16 i = 0; i < count; ++i) {
            HostWindowItem item;
            Int16 third = 0, itemLeft = 0, itemTop = 0, itemWidth = 0, itemHeight = 0;
            if (!(reader.Int16At(&item.id) && reader.Int16At(&item.type) && reader.Int16At(&third) &&
                  reader.Int16At(&itemLeft) && reader.Int16At(&itemTop) && reader.Int16At(&itemWidth) &&
                  reader.Int16At(&itemHeight)))
                break;
            item.width = itemWidth;
            item.height = itemHeight;
            items->push_back(item);
        }
    }
    // Freed on every path once the resource has loaded, including a header that failed to parse.
    BMKillHandle(&handle);
}

} // namespace

Panel::Panel(HostWindowKind kind, Int64 resourceModule, short resourceId, Int64 iconResourceModule,
             const GS::Guid& paletteGuid)
    : resourceModule_(resourceModule) {
    HostWindowSetup setup;
    setup.kind = kind;
    setup.resourceModule = resourceModule;
    setup.resourceId = resourceId;
    setup.iconResourceModule = iconResourceModule;
    setup.paletteGuid = paletteGuid;
    std::vector<HostWindowItem> items;
    ReadDialogResource(resourceModule, resourceId, &setup, &items);
    // items is local to the constructor, so the pointer handed over in setup is good only for the
    // HostWindowCreate call below.
    setup.items = items.data();
    setup.itemCount = static_cast<Int32>(items.size());
    setup.onEvent = [this](const HostWindowEvent& event) { OnHostEvent(event); };
    Int32 id = 0;
    // On failure windowId_ stays 0, which the destructor uses to skip HostWindowDestroy.
    if (HostWindowCreate(&setup, &id) == NoError)
        windowId_ = id;
}

Panel::~Panel() {
    if (windowId_ != 0)
        HostWindowDestroy(windowId_);
}

void Panel::Attach(PanelObserver& observer) {
    // Attaching twice keeps one entry, so each observer hears each event once.
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end())
        observers_.push_back(&observer);
}

void Panel::Detach(PanelObserver& observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
}

// The host calls this from its own loop: nothing may leave it.
void Panel::OnHostEvent(const HostWindowEvent& event) noexcept {
    try {
        // Copied first: an observer that attaches or detaches during a notification changes
        // observers_, which would break iteration over it; every observer in the copy hears the
        // event.
        const auto observers = observers_;
        // The host's changes are narrowed to short for the resize events.
        const short dh = static_cast<short>(event.horizontalChange);
        const short dv = static_cast<short>(event.verticalChange);
        switch (event.kind) {
        case HostWindowEvent::Opened:
            for (auto* observer : observers)
                observer->PanelOpened(PanelOpenEvent(this));
            break;
        case HostWindowEvent::CloseRequested: {
            bool localAccept = true;
            // When the host passes no flag, a local one starting true stands in, so every observer
            // gets a pointer to write to.
            bool* accept = event.accept != nullptr ? event.accept : &localAccept;
            for (auto* observer : observers)
                observer->PanelCloseRequested(PanelCloseRequestEvent(this), accept);
            // Every observer is called even after one refuses, and each sees the flag as the ones
            // before it left it. The default runs only if the flag ends true.
            if (*accept)
                DefaultCloseRequested(accept);
            break;
        }
        case HostWindowEvent::ResizeEntered:
            for (auto* observer : observers)
                observer->PanelResizeEntered(PanelResizeEvent(this, dh, dv));
            break;
        case HostWindowEvent::Resizing:
            for (auto* observer : observers)
                observer->PanelResizing(PanelResizeEvent(this, dh, dv));
            break;
        case HostWindowEvent::Resized:
            for (auto* observer : observers)
                observer->PanelResized(PanelResizeEvent(this, dh, dv));
            break;
        case HostWindowEvent::ResizeExited:
            for (auto* observer : observers)
                observer->PanelResizeExited(PanelResizeEvent(this, dh, dv));
            break;
        }
    } catch (...) {
        // An observer's failure stays on the add-on's side of the window.
    }
}

void Dialog::SetMinClientSize(short width, short height) {
    HostWindowSetClientSize(GetId(), width, height, true);
}

void Dialog::SetClientSize(short width, short height, short /*fixPoint*/, bool /*keepOld*/) {
    HostWindowSetClientSize(GetId(), width, height, false);
}

short Dialog::GetClientWidth() const {
    Int32 width = 0, height = 0;
    HostWindowGetClientSize(GetId(), &width, &height);
    return static_cast<short>(width);
}

short Dialog::GetClientHeight() const {
    Int32 width = 0, height = 0;
    HostWindowGetClientSize(GetId(), &width, &height);
    return static_cast<short>(height);
}

void Dialog::SetTitle(const GS::UniString& title) {
    HostWindowSetTitle(GetId(), title);
}

void Dialog::BeginMoveResizeItems() {
    HostWindowMoveResizeItems(GetId(), true);
}

void Dialog::EndMoveResizeItems() {
    HostWindowMoveResizeItems(GetId(), false);
}

ModalDialog::ModalDialog(Int64 resourceModule, short resourceId, Int64 iconResourceModule)
    : Dialog(HostWindowKind::ModalDialog, resourceModule, resourceId, iconResourceModule, GS::NULLGuid) {}

bool ModalDialog::Invoke() {
    // Any response but Accept, and any host error, gives false.
    Int32 response = Cancel;
    if (HostWindowRunModal(GetId(), &response) != NoError)
        return false;
    return response == Accept;
}

void ModalDialog::PostCloseRequest(ModalResponse response) {
    HostWindowPostClose(GetId(), response);
}

void ModelessBase::BeginEventProcessing() {
    HostWindowBeginEvents(GetId());
}

void ModelessBase::Activate() {
    HostWindowActivate(GetId());
}

// flags go to the host as unsigned 16-bit, so a negative short becomes a large value, e.g. -1 as
// 65535.
void ModelessBase::Show(short flags) {
    HostWindowSetVisible(GetId(), true, static_cast<UInt16>(flags));
}

void ModelessBase::Hide() {
    HostWindowSetVisible(GetId(), false, 0);
}

bool ModelessBase::IsVisible() const {
    bool visible = false;
    HostWindowIsVisible(GetId(), &visible);
    return visible;
}

Palette::Palette(Int64 resourceModule, short resourceId, Int64 iconResourceModule,
                 const GS::Guid& paletteGuid)
    : ModelessBase(HostWindowKind::Palette, resourceModule, resourceId, iconResourceModule, paletteGuid) {}

} // namespace DG

// Both forward the flags to HostHotKeys and differ only in the on/off argument.
void DGDisableHotKeys(Int32 flags) {
    HostHotKeys(false, flags);
}

void DGEnableHotKeys(Int32 flags) {
    HostHotKeys(true, flags);
}
