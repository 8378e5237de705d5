#pragma once
// Renders a channel menu (plain data, VTMenu) into a QMenu.
//
// Every item becomes an action in order: separators as separators; a hidden item as an invisible
// action; an item without action or submenu as a disabled line; a submenu as a nested QMenu;
// indentation as leading space; the state "on" as a check mark and "mixed" (the path to the
// current channel) as a dash. Titles are plain text ("&" is shown, never a mnemonic). Each action
// carries the item's id (data) and tag (property "vtTag"); choosing one calls `chosen` with the
// id.

#include "channels/VTMenu.h"

#include <QString>

#include <functional>

class QMenu;
class QWidget;

class VTMenuRenderer {
public:
    using Chosen = std::function<void(quint64 itemId)>;

    VTMenuRenderer() = delete;

    // A new menu owned by `parent` (may be null; then the caller owns it).
    static QMenu* render(const VTMenuPtr& menu, const Chosen& chosen, QWidget* parent = nullptr);

    // The text shown for an item's title at an indentation level.
    static QString displayTitle(const QString& title, int indentationLevel);
};
