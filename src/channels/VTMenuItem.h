#pragma once
// One entry of a channel menu, as plain data.
//
// An item carries a title, a tag (the channel identifier for channel items), an action or none, a
// target, a state (on, off, mixed), an indentation level, a hidden flag and optionally a submenu.
// It knows the menu that holds it; the item "above" it is the item holding that menu. Items are
// shared (VTMenuItemPtr): a menu, the current-channel mark and a sender may all refer to one item.
//
// Items are not locked: the menus of VTPopUpMenuController are changed under its lock, and other
// threads read them through its snapshot().

#include "base/VTExport.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>

class VTMenu;
class VTMenuItem;
using VTMenuPtr = std::shared_ptr<VTMenu>;
using VTMenuItemPtr = std::shared_ptr<VTMenuItem>;

enum class VTMenuItemState { Off, On, Mixed };

// What choosing an item does.
enum class VTMenuAction {
    None,          // not selectable (group titles, informational lines, disabled account channels)
    ChangeChannel, // VTPopUpMenuController::changeChannelAction
    Special,       // the panel's specialAction (tag 0 leaves special mode, -2 opens the album page)
    Share,         // the panel's shareAction with the tag
};

class VANTLE_EXPORT VTMenuItem : public std::enable_shared_from_this<VTMenuItem> {
public:
    static VTMenuItemPtr create(const QString& title, int tag = 0, VTMenuAction action = VTMenuAction::None,
                                QObject* target = nullptr);
    static VTMenuItemPtr separator();

    VTMenuItem(const VTMenuItem&) = delete;
    VTMenuItem& operator=(const VTMenuItem&) = delete;

    // Unique per item for the life of the process; a snapshot's clone keeps it, a copy() gets a new one.
    quint64 itemId() const { return itemId_; }

    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    int tag() const { return tag_; }
    VTMenuAction action() const { return action_; }
    void setAction(VTMenuAction action) { action_ = action; }
    QObject* target() const { return target_; }
    void setTarget(QObject* target) { target_ = target; }
    VTMenuItemState state() const { return state_; }
    void setState(VTMenuItemState state) { state_ = state; }
    int indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int level) { indentationLevel_ = level; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    bool isSeparator() const { return separator_; }
    // Selectable: it has an action or opens a submenu.
    bool isEnabled() const { return !separator_ && (action_ != VTMenuAction::None || submenu_); }

    VTMenuPtr submenu() const { return submenu_; }
    // Makes `menu` this item's submenu, taking it from the item that held it before.
    void setSubmenu(const VTMenuPtr& menu);

    // The menu holding this item, or null.
    VTMenuPtr menu() const { return menu_.lock(); }
    // The item holding this item's menu, or null.
    VTMenuItemPtr parentItem() const;

    // A new item with the same title, tag, action, target, state and indentation, in no menu and
    // without submenu.
    VTMenuItemPtr copy() const;
    // A deep copy that keeps the item ids (snapshots).
    VTMenuItemPtr clone() const;

private:
    friend class VTMenu;
    VTMenuItem();

    quint64 itemId_;
    QString title_;
    int tag_ = 0;
    VTMenuAction action_ = VTMenuAction::None;
    QObject* target_ = nullptr;
    VTMenuItemState state_ = VTMenuItemState::Off;
    int indentationLevel_ = 0;
    bool hidden_ = false;
    bool separator_ = false;
    VTMenuPtr submenu_;
    std::weak_ptr<VTMenu> menu_;
};
