#pragma once
// Registration of the settings defaults, and the log file.
//
// makeDefaultPreference registers the thirteen defaults (stored values keep winning) and gives
// the same table to the store as its initial values, so a reset restores exactly these; then, when
// the marker "shortcutDidRegistered" holds any value, clears the six shortcut keys and the marker;
// then registers the six default shortcuts with the binder (in QKeySequence::PortableText form).
// Without a binder the shortcut defaults go straight into the store's registered defaults.
//
// redirectConsoleLogToDocumentFolder: with "enableLogFile" 1, deletes "error.log" in the data
// folder and points the standard error stream at a new one (append-and-read), so the file holds
// this run's log only. With the setting off, or when the data folder or the file cannot be had,
// the stream stays where it was and nothing is reported. Both run on the main thread at start-up.

#include "base/VTExport.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

class VTSettings;
class VTShortcutBinder;

class VANTLE_EXPORT VTDefaults {
public:
    VTDefaults() = delete;

    static void makeDefaultPreference(VTSettings& settings, VTShortcutBinder* binder);
    // The process-wide store.
    static void makeDefaultPreference(VTShortcutBinder& binder);

    static void redirectConsoleLogToDocumentFolder(VTSettings& settings);
    // The process-wide store.
    static void redirectConsoleLogToDocumentFolder();

    // The thirteen registered defaults (also the initial values).
    static QVariantMap registeredDefaults();
    // The six shortcut keys and their default sequences (PortableText, e.g. "Meta+Alt+;").
    static QMap<QString, QString> defaultShortcuts();
    // The log file's name in the data folder.
    static QString logFileName();
};
