#pragma once
// Global keyboard shortcuts, bound to settings keys.
//
// A shortcut is stored in the settings as QKeySequence::PortableText (e.g. "Meta+Alt+;").
// registerDefaultShortcuts registers the given sequences as the keys' defaults; bindShortcut grabs
// the key's current sequence and runs the action on the main thread whenever it is pressed, and
// re-grabs when the setting changes. The X11 binder lives in the platform layer; a binder that
// cannot work here (Wayland, no display) reports isAvailable() false and binds nothing.
//
// A binder may report grabs that another program refuses: isGrabRefused answers for the key's
// current combination, and every grab observer hears of each (re)grab of a bound key, on the main
// thread, before the change of the setting that caused it has finished notifying.

#include "base/VTExport.h"

#include <QMap>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class VANTLE_EXPORT VTShortcutBinder {
public:
    virtual ~VTShortcutBinder() = default;
    virtual void registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) = 0;
    virtual void bindShortcut(const QString& settingsKey, std::function<void()> action) = 0;
    // Binds several keys, in order, as bindShortcut would; a binder may grab them together.
    using Shortcuts = std::vector<std::pair<QString, std::function<void()>>>;
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the actions are moved out of it
    virtual void bindShortcuts(Shortcuts shortcuts) {
        for (auto& [key, action] : shortcuts)
            bindShortcut(key, std::move(action));
    }
    virtual bool isAvailable() const = 0;
    // How the keys are bound, for the shortcuts tab: "x11" (key grabs), "portal" (the desktop
    // portal's GlobalShortcuts), empty when not at all.
    virtual QString mechanism() const { return {}; }

    using GrabObserver = std::function<void(const QString& settingsKey, bool refused)>;
    // True when another program holds the key's current combination, so it is not bound.
    virtual bool isGrabRefused(const QString& /*settingsKey*/) const { return false; }
    // Returns a token for removeGrabObserver.
    int addGrabObserver(GrabObserver observer) {
        grabObservers_.emplace(++lastObserver_, std::move(observer));
        return lastObserver_;
    }
    void removeGrabObserver(int token) { grabObservers_.erase(token); }

protected:
    void notifyGrab(const QString& settingsKey, bool refused) {
        // A copy: an observer may remove itself.
        const auto observers = grabObservers_;
        for (const auto& [token, observer] : observers)
            observer(settingsKey, refused);
    }

private:
    std::map<int, GrabObserver> grabObservers_;
    int lastObserver_ = 0;
};
