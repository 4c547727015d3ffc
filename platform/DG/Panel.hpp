#pragma once

#include "DG/Events.hpp"

#include "GSRoot/Guid.hpp"
#include "GSRoot/UniString.hpp"
#include "HostInterface/WindowRecords.hpp"

#include <vector>

namespace DG {

// Names a panel to the items made on it.
struct PanelRef {
    Int32 windowId = 0;
    Int64 resourceModule = 0;
};

// A host window built from a dialog resource. Every operation goes to the host's window operations; a
// window the host could not make (id 0) ignores them.
class Panel {
public:
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    virtual ~Panel();

    PanelRef GetReference() const { return {windowId_, resourceModule_}; }
    Int32 GetId() const { return windowId_; }
    Int64 GetResourceModule() const { return resourceModule_; }

    void Attach(PanelObserver& observer);
    void Detach(PanelObserver& observer);

protected:
    Panel(HostWindowKind kind, Int64 resourceModule, short resourceId, Int64 iconResourceModule,
          const GS::Guid& paletteGuid);

    // What the panel does when its observers leave a close request accepted.
    virtual void DefaultCloseRequested(bool* /*accept*/) {}

private:
    void OnHostEvent(const HostWindowEvent& event) noexcept;

    Int32 windowId_ = 0;
    Int64 resourceModule_ = 0;
    std::vector<PanelObserver*> observers_;
};

class Dialog : public Panel {
public:
    enum FixPoint { TopLeft = 1 };

    void SetMinClientSize(short width, short height);
    void SetClientSize(short width, short height, short fixPoint = TopLeft, bool keepOld = false);
    short GetClientWidth() const;
    short GetClientHeight() const;
    void SetTitle(const GS::UniString& title);
    // Brackets for moving and sizing items together; the host redraws once at the end.
    void BeginMoveResizeItems();
    void EndMoveResizeItems();

protected:
    using Panel::Panel;
};

// A modal dialog: Invoke runs the host's modal loop until the dialog closes.
class ModalDialog : public Dialog {
public:
    enum ModalResponse { Cancel = 0, Accept = 1 };

    ModalDialog(Int64 resourceModule, short resourceId, Int64 iconResourceModule);

    // True when the dialog closed with Accept.
    bool Invoke();
    // Ends the modal loop with the response once the current call into the add-on has returned.
    void PostCloseRequest(ModalResponse response);
};

// A window that stays up beside the host's own (a palette).
class ModelessBase : public Dialog {
public:
    void BeginEventProcessing();
    void Activate();
    void Show(short flags = 0);
    void Hide();
    bool IsVisible() const;

protected:
    using Dialog::Dialog;
};

class Palette : public ModelessBase {
public:
    Palette(Int64 resourceModule, short resourceId, Int64 iconResourceModule, const GS::Guid& paletteGuid);
};

} // namespace DG

// Hot keys of the host's own menus, off and on again while a window takes the keyboard.
void DGDisableHotKeys(Int32 flags);
void DGEnableHotKeys(Int32 flags);
