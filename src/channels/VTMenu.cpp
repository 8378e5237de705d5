/*
 * Keeps an ordered list of shared items in step with each item's weak link back to its menu.
 * Adding goes through insertItem and single removal through removeItemAt, so list and link change
 * together; lookups by position or tag stay in this menu, while itemWithId and clone descend into
 * submenus.
 */
#include "channels/VTMenu.h"

#include <algorithm>

VTMenu::VTMenu(const QString& identifier) : identifier_(identifier) {}

VTMenuPtr VTMenu::create(const QString& identifier) {
    return VTMenuPtr(new VTMenu(identifier));
}

VTMenuItemPtr VTMenu::itemAt(qsizetype index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

void VTMenu::addItem(const VTMenuItemPtr& item) {
    insertItem(item, items_.size());
}

void VTMenu::insertItem(const VTMenuItemPtr& item, qsizetype index) {
    if (!item)
        return;
    if (const VTMenuPtr holder = item->menu()) {
        const qsizetype current = holder->indexOfItem(item);
        holder->removeItem(item);
        // Taking the item out shifts later positions down: in A B C, moving A to index 2 inserts
        // at 1 and gives B A C, with A still before C.
        if (holder.get() == this && current >= 0 && current < index)
            --index;
    }
    index = std::clamp<qsizetype>(index, 0, items_.size());
    items_.insert(index, item);
    item->menu_ = weak_from_this();
}

void VTMenu::removeItem(const VTMenuItemPtr& item) {
    // An item not in this menu gives index -1, which removeItemAt ignores.
    removeItemAt(indexOfItem(item));
}

void VTMenu::removeItemAt(qsizetype index) {
    if (index < 0 || index >= items_.size())
        return;
    items_.at(index)->menu_.reset();
    items_.removeAt(index);
}

void VTMenu::removeAllItems() {
    for (const VTMenuItemPtr& item : items_)
        item->menu_.reset();
    items_.clear();
}

qsizetype VTMenu::indexOfItem(const VTMenuItemPtr& item) const {
    return item ? items_.indexOf(item) : -1;
}

qsizetype VTMenu::indexOfItemWithTag(int tag) const {
    // Separators carry tag 0 too, so without the skip a search for tag 0 could return one.
    for (qsizetype i = 0; i < items_.size(); ++i)
        if (!items_.at(i)->isSeparator() && items_.at(i)->tag() == tag)
            return i;
    return -1;
}

VTMenuItemPtr VTMenu::itemWithTag(int tag) const {
    return itemAt(indexOfItemWithTag(tag));
}

VTMenuItemPtr VTMenu::itemWithId(quint64 itemId) const {
    for (const VTMenuItemPtr& item : items_) {
        if (item->itemId() == itemId)
            return item;
        if (const VTMenuPtr submenu = item->submenu())
            if (VTMenuItemPtr found = submenu->itemWithId(itemId))
                return found;
    }
    return nullptr;
}

VTMenuPtr VTMenu::clone() const {
    VTMenuPtr menu = create(identifier_);
    for (const VTMenuItemPtr& item : items_)
        menu->addItem(item->clone());
    return menu;
}
