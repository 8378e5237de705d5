#pragma once
// A channel menu as plain data: an ordered list of items, and the item that holds it as submenu.
//
// An item is in at most one menu: adding it to a menu takes it out of the menu that held it.
// The identifier names the menu for the GUI ("main", "more", "public", "suggest", "exitSpecial",
// "share"), so it can map a rendered QMenu to it across rebuilds.

#include "base/VTExport.h"
#include "channels/VTMenuItem.h"

#include <QList>
#include <QString>

#include <memory>

class VANTLE_EXPORT VTMenu : public std::enable_shared_from_this<VTMenu> {
public:
    static VTMenuPtr create(const QString& identifier = {});

    VTMenu(const VTMenu&) = delete;
    VTMenu& operator=(const VTMenu&) = delete;

    QString identifier() const { return identifier_; }

    const QList<VTMenuItemPtr>& items() const { return items_; }
    qsizetype numberOfItems() const { return items_.size(); }
    VTMenuItemPtr itemAt(qsizetype index) const;
    VTMenuItemPtr lastItem() const { return items_.isEmpty() ? nullptr : items_.last(); }

    void addItem(const VTMenuItemPtr& item);
    // index is clamped to 0..numberOfItems().
    void insertItem(const VTMenuItemPtr& item, qsizetype index);
    void removeItem(const VTMenuItemPtr& item);
    void removeItemAt(qsizetype index);
    void removeAllItems();

    // Direct items only, not those of submenus; -1 / null when none.
    qsizetype indexOfItem(const VTMenuItemPtr& item) const;
    qsizetype indexOfItemWithTag(int tag) const;
    VTMenuItemPtr itemWithTag(int tag) const;

    // This menu and its submenus, depth first; null when none.
    VTMenuItemPtr itemWithId(quint64 itemId) const;

    // The item holding this menu, or null.
    VTMenuItemPtr supermenuItem() const { return supermenuItem_.lock(); }

    // A deep copy that keeps identifiers and item ids (snapshots); it has no supermenu item.
    VTMenuPtr clone() const;

private:
    friend class VTMenuItem;
    explicit VTMenu(const QString& identifier);

    QString identifier_;
    QList<VTMenuItemPtr> items_;
    std::weak_ptr<VTMenuItem> supermenuItem_;
};
