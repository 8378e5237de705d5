#pragma once
// Start at login: the desktop entry $XDG_CONFIG_HOME/autostart/vantle.desktop (~/.config when the
// variable is unset or not absolute, as the XDG base directory rules say), with
// "Exec=vantle --autostart". Its presence is the setting; nothing else stores it.

#include "base/VTExport.h"

#include <QString>

class VANTLE_EXPORT VTAutostartEntry {
public:
    VTAutostartEntry() = delete;

    static QString path();
    // An entry of ours is there (one that another program or the user wrote under that name counts
    // too: the desktop starts it).
    static bool isEnabled();
    // Writes the entry (atomically) or removes it; false with a reason in *error when that fails.
    static bool setEnabled(bool enabled, QString* error = nullptr);
    // The entry's text.
    static QByteArray contents();
};
