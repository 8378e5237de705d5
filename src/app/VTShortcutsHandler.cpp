#include "app/VTShortcutsHandler.h"

#include "base/VTShortcutBinder.h"

const QStringList& VTShortcutsHandler::shortcutKeys() {
    static const QStringList keys = {
        QStringLiteral("playShortcut"),        QStringLiteral("skipShortcut"),
        QStringLiteral("rateShortcut"),        QStringLiteral("banShortcut"),
        QStringLiteral("togglePanelShortcut"), QStringLiteral("showPrefsPanel"),
    };
    return keys;
}

void VTShortcutsHandler::registrationShortcuts(VTShortcutBinder& binder,
                                               std::function<void(const QString& name)> keyShortcuts) {
    for (const QString& key : shortcutKeys())
        binder.bindShortcut(key, [keyShortcuts, key] { keyShortcuts(key); });
}
