/*
 * Creates and copies menu items and keeps the two-way link between an item and its submenu. The
 * item owns the submenu and the submenu points back weakly, which lets parentItem climb without an
 * ownership cycle.
 */
#include "channels/VTMenuItem.h"

#include "channels/VTMenu.h"

#include <atomic>

namespace {
// Starts at 1, which leaves 0 free to mean no item in a snapshot.
std::atomic<quint64> nextItemId{1};
}

VTMenuItem::VTMenuItem() : itemId_(nextItemId.fetch_add(1)) {}

VTMenuItemPtr VTMenuItem::create(const QString& title, int tag, VTMenuAction action, QObject* target) {
    VTMenuItemPtr item(new VTMenuItem);
    item->title_ = title;
    item->tag_ = tag;
    item->action_ = action;
    item->target_ = target;
    return item;
}

VTMenuItemPtr VTMenuItem::separator() {
    VTMenuItemPtr item(new VTMenuItem);
    item->separator_ = true;
    return item;
}

void VTMenuItem::setSubmenu(const VTMenuPtr& menu) {
    if (menu == submenu_)
        return;
    if (submenu_)
        submenu_->supermenuItem_.reset();
    // A menu has one holder, so the previous item lets go before the back link is replaced.
    if (menu) {
        if (VTMenuItemPtr previous = menu->supermenuItem())
            previous->submenu_.reset();
        menu->supermenuItem_ = weak_from_this();
    }
    submenu_ = menu;
}

VTMenuItemPtr VTMenuItem::parentItem() const {
    const VTMenuPtr holder = menu();
    return holder ? holder->supermenuItem() : nullptr;
}

VTMenuItemPtr VTMenuItem::copy() const {
    VTMenuItemPtr item(new VTMenuItem);
    item->title_ = title_;
    item->tag_ = tag_;
    item->action_ = action_;
    item->target_ = target_;
    item->state_ = state_;
    item->indentationLevel_ = indentationLevel_;
    item->hidden_ = hidden_;
    item->separator_ = separator_;
    return item;
}

VTMenuItemPtr VTMenuItem::clone() const {
    VTMenuItemPtr item = copy();
    // Replaces the fresh id from copy(), so a cloned item can be matched to its original.
    item->itemId_ = itemId_;
    if (submenu_)
        item->setSubmenu(submenu_->clone());
    return item;
}
