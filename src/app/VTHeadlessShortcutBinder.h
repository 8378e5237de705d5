#pragma once
// The shortcut binder of a process without a display: it registers the shortcuts' defaults (the
// settings and the preference file show them as everywhere else) and grabs nothing.

#include "base/VTExport.h"
#include "base/VTSettings.h"
#include "base/VTShortcutBinder.h"

class VANTLE_EXPORT VTHeadlessShortcutBinder : public VTShortcutBinder {
public:
    explicit VTHeadlessShortcutBinder(VTSettings& settings = VTSettings::shared());

    void registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) override;
    void bindShortcut(const QString& settingsKey, std::function<void()> action) override;
    bool isAvailable() const override { return false; }

private:
    VTSettings& settings_;
};
