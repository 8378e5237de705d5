/*
 * Prepares the settings store at start-up and, when the setting asks for it, moves standard error
 * into a log file. The redirection reads its switch from the store, so the registered default for
 * that switch counts only once makeDefaultPreference has run. Each operation has a form that takes
 * the store, and a shorter one that passes the shared store.
 */
#include "base/VTDefaults.h"

#include "base/VTService.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "base/VTShortcutBinder.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

QVariantMap VTDefaults::registeredDefaults() {
    using namespace VTSettingKeys;
    return {
        {kChannel, kChannelDefault},
        {kVolume, kVolumeDefault},
        {kVersionsLimit, kVersionsLimitDefault},
        {kDisplayAlbumCoverOnDock, kDisplayAlbumCoverOnDockDefault},
        {kEnableNotification, kEnableNotificationDefault},
        {kEnableEmulateITunes, kEnableEmulateITunesDefault},
        {kShowDockIcon, kShowDockIconDefault},
        {kFilterAds, kFilterAdsDefault},
        {kEnableLog, kEnableLogDefault},
        {kEnableLogFile, kEnableLogFileDefault},
        {kUseMediaKey, kUseMediaKeyDefault},
        {kMusicQuality, kMusicQualityDefault},
        {kProMusicQuality, kProMusicQualityDefault},
    };
}

QMap<QString, QString> VTDefaults::defaultShortcuts() {
    // Meta+Alt is the Command+Option pair; the keys are those of the US layout.
    return {
        {VTSettingKeys::kPlayShortcut, QStringLiteral("Meta+Alt+;")},
        {VTSettingKeys::kSkipShortcut, QStringLiteral("Meta+Alt+'")},
        {VTSettingKeys::kRateShortcut, QStringLiteral("Meta+Alt+,")},
        {VTSettingKeys::kBanShortcut, QStringLiteral("Meta+Alt+.")},
        {VTSettingKeys::kTogglePanelShortcut, QStringLiteral("Meta+Alt+/")},
        {VTSettingKeys::kShowPrefsPanel, QStringLiteral("Meta+Alt+P")},
    };
}

QString VTDefaults::logFileName() {
    return QStringLiteral("error.log");
}

void VTDefaults::makeDefaultPreference(VTSettings& settings, VTShortcutBinder* binder) {
    const QVariantMap defaults = registeredDefaults();
    settings.registerDefaults(defaults);
    settings.setInitialValues(defaults);

    const QString& marker = VTSettingKeys::kShortcutDidRegistered;
    const QMap<QString, QString> shortcuts = defaultShortcuts();
    // Stored values win over registered defaults, so old shortcuts must be removed before the
    // defaults can show through. Removing the marker as well keeps the next start from wiping
    // shortcuts stored since.
    if (settings.hasStoredValue(marker)) {
        for (auto it = shortcuts.begin(); it != shortcuts.end(); ++it)
            settings.removeValue(it.key());
        settings.removeValue(marker);
    }

    if (binder) {
        binder->registerDefaultShortcuts(shortcuts);
    } else {
        // registerDefaults takes variants, so the text map is copied into a variant map first.
        QVariantMap asDefaults;
        for (auto it = shortcuts.begin(); it != shortcuts.end(); ++it)
            asDefaults.insert(it.key(), it.value());
        settings.registerDefaults(asDefaults);
    }
}

void VTDefaults::makeDefaultPreference(VTShortcutBinder& binder) {
    makeDefaultPreference(VTSettings::shared(), &binder);
}

void VTDefaults::redirectConsoleLogToDocumentFolder(VTSettings& settings) {
    if (settings.integerForKey(VTSettingKeys::kEnableLogFile) != 1)
        return;
    const std::optional<QString> folder = VTService::pathToDataFileFolder();
    if (!folder)
        return;
    // The POSIX calls need the path in the file system's encoding. Unlinking before opening gives
    // this run a new, empty file; a process that still has the old one open keeps writing to the
    // old one.
    const QByteArray path = QFile::encodeName(*folder + QLatin1Char('/') + logFileName());
    ::unlink(path.constData());
    // "a+" without freopen: freopen closes the stream even when the new file cannot be opened,
    // which would lose the standard error stream. Opening first and then moving the descriptor
    // leaves the stream as it was on failure.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // Text still buffered belongs to the old destination and has to go out before the descriptor
    // changes.
    std::fflush(stderr);
    // If standard error was closed, open() can return its number; the file is then already in
    // place, and closing fd would lose it. Otherwise dup2 points the descriptor at the file. The
    // duplicate does not carry the close-on-exec flag, so child processes can write to the log
    // too.
    if (fd != STDERR_FILENO) {
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
}

void VTDefaults::redirectConsoleLogToDocumentFolder() {
    redirectConsoleLogToDocumentFolder(VTSettings::shared());
}
