#pragma once

#include "GSRoot/Definitions.hpp"

namespace DG {

class Panel;
class ItemBase;

// What a panel observer hears about its panel.
class PanelEvent {
public:
    explicit PanelEvent(Panel* source) : source_(source) {}
    Panel* GetSource() const { return source_; }

private:
    Panel* source_;
};

class PanelOpenEvent : public PanelEvent {
public:
    using PanelEvent::PanelEvent;
};

class PanelCloseRequestEvent : public PanelEvent {
public:
    using PanelEvent::PanelEvent;
};

// A change of the panel's frame, in pixels.
class PanelResizeEvent : public PanelEvent {
public:
    PanelResizeEvent(Panel* source, short horizontalChange, short verticalChange)
        : PanelEvent(source), horizontalChange_(horizontalChange), verticalChange_(verticalChange) {}
    short GetHorizontalChange() const { return horizontalChange_; }
    short GetVerticalChange() const { return verticalChange_; }

private:
    short horizontalChange_;
    short verticalChange_;
};

class ButtonClickEvent {
public:
    explicit ButtonClickEvent(ItemBase* source) : source_(source) {}
    ItemBase* GetSource() const { return source_; }

private:
    ItemBase* source_;
};

// Observers: every notification does nothing unless overridden.
class PanelObserver {
public:
    virtual ~PanelObserver() = default;
    virtual void PanelOpened(const PanelOpenEvent& /*event*/) {}
    // `accept` starts true; leaving it so lets the panel's default closing go on.
    virtual void PanelCloseRequested(const PanelCloseRequestEvent& /*event*/, bool* /*accept*/) {}
    virtual void PanelResizeEntered(const PanelResizeEvent& /*event*/) {}
    // While the user drags the frame.
    virtual void PanelResizing(const PanelResizeEvent& /*event*/) {}
    virtual void PanelResized(const PanelResizeEvent& /*event*/) {}
    virtual void PanelResizeExited(const PanelResizeEvent& /*event*/) {}
};

class ButtonItemObserver {
public:
    virtual ~ButtonItemObserver() = default;
    virtual void ButtonClicked(const ButtonClickEvent& /*event*/) {}
};

} // namespace DG
