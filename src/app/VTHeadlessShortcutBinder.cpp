/*
 * Without a display the defaults still reach the settings, each string stored as a variant under
 * its key, while bindShortcut drops the action, so it is never called.
 */
#include "app/VTHeadlessShortcutBinder.h"

#include <QVariantMap>

VTHeadlessShortcutBinder::VTHeadlessShortcutBinder(VTSettings& settings) : settings_(settings) {}

void VTHeadlessShortcutBinder::registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) {
    QVariantMap defaults;
    for (auto it = defaultsByKey.begin(); it != defaultsByKey.end(); ++it)
        defaults.insert(it.key(), it.value());
    settings_.registerDefaults(defaults);
}

void VTHeadlessShortcutBinder::bindShortcut(const QString&, std::function<void()>) {}
