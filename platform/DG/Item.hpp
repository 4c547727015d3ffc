#pragma once

#include "DG/Panel.hpp"

namespace DG {

class ItemBase {
public:
    ItemBase(const PanelRef& panel, short itemId) : panel_(panel), itemId_(itemId) {}
    virtual ~ItemBase() = default;

    short GetId() const { return itemId_; }
    const PanelRef& GetPanel() const { return panel_; }

private:
    PanelRef panel_;
    short itemId_;
};

class Item : public ItemBase {
public:
    using ItemBase::ItemBase;

    void SetSize(short width, short height);
    // Grows (or, with negative changes, shrinks) the item by the changes.
    void Resize(short horizontalChange, short verticalChange);
    short GetWidth() const;
    short GetHeight() const;
};

} // namespace DG
