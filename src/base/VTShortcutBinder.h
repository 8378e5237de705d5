#pragma once
// Global keyboard shortcuts, bound to settings keys.
//
// A shortcut is stored in the settings as QKeySequence::PortableText (e.g. "Meta+Alt+;").
// registerDefaultShortcuts registers the given sequences as the keys' defaults; bindShortcut grabs
// the key's current sequence and runs the action on the main thread whenever it is pressed, and
// re-grabs when the setting changes. The X11 binder lives in the platform layer; a binder that
// cannot work here (Wayland, no display) reports isAvailable() false and binds nothing.

#include <QMap>
#include <QString>

#include <functional>

class VTShortcutBinder {
public:
    virtual ~VTShortcutBinder() = default;
    virtual void registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) = 0;
    virtual void bindShortcut(const QString& settingsKey, std::function<void()> action) = 0;
    virtual bool isAvailable() const = 0;
};
