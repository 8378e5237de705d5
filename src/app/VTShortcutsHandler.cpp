/*
 * Supplies the fixed list of shortcut settings keys and turns it into key and callback pairs,
 * handed to the binder in a single call.
 */
#include "app/VTShortcutsHandler.h"

#include "base/VTSettingKeys.h"
#include "base/VTShortcutBinder.h"

const QStringList& VTShortcutsHandler::shortcutKeys() {
    static const QStringList keys = {
        VTSettingKeys::kPlayShortcut, VTSettingKeys::kSkipShortcut,        VTSettingKeys::kRateShortcut,
        VTSettingKeys::kBanShortcut,  VTSettingKeys::kTogglePanelShortcut, VTSettingKeys::kShowPrefsPanel,
    };
    return keys;
}

void VTShortcutsHandler::registrationShortcuts(VTShortcutBinder& binder,
                                               const std::function<void(const QString& name)>& keyShortcuts) {
    VTShortcutBinder::Shortcuts shortcuts;
    // Each lambda copies the callback and its key, since it can run after this function has
    // returned.
    for (const QString& key : shortcutKeys())
        shortcuts.emplace_back(key, [keyShortcuts, key] { keyShortcuts(key); });
    binder.bindShortcuts(std::move(shortcuts));
}
