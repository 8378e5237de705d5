#pragma once
// Binds the six global shortcuts to the application delegate's keyShortcuts.

#include "base/VTExport.h"

#include <QString>
#include <QStringList>

#include <functional>

class VTShortcutBinder;

class VANTLE_EXPORT VTShortcutsHandler {
public:
    VTShortcutsHandler() = delete;

    // The settings keys of the six shortcuts, in the order they are bound.
    static const QStringList& shortcutKeys();

    // Asks the binder to bind each shortcut key; pressing one calls keyShortcuts with the key's
    // name (on the main thread, as the binder promises). An unavailable binder (Wayland, no
    // display) binds nothing, by its own contract.
    static void registrationShortcuts(VTShortcutBinder& binder,
                                      const std::function<void(const QString& name)>& keyShortcuts);
};
