#include "base/VTDefaults.h"

#include "base/VTService.h"
#include "base/VTSettings.h"
#include "base/VTShortcutBinder.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

QVariantMap VTDefaults::registeredDefaults() {
    return {
        {QStringLiteral("channel"), 1},
        {QStringLiteral("volume"), 1.0},
        {QStringLiteral("versionsLimit"), 100},
        {QStringLiteral("displayAlbumCoverOnDock"), 1},
        {QStringLiteral("enableNotification"), 1},
        {QStringLiteral("enableEmulateITunes"), 1},
        {QStringLiteral("showDockIcon"), 1},
        {QStringLiteral("filterAds"), 1},
        {QStringLiteral("enableLog"), 1},
        {QStringLiteral("enableLogFile"), 1},
        {QStringLiteral("useMediaKey"), 1},
        {QStringLiteral("musicQuality"), 64},
        {QStringLiteral("pro_musicQuality"), 192},
    };
}

QMap<QString, QString> VTDefaults::defaultShortcuts() {
    // Meta+Alt is the Command+Option pair; the keys are those of the US layout.
    return {
        {QStringLiteral("playShortcut"), QStringLiteral("Meta+Alt+;")},
        {QStringLiteral("skipShortcut"), QStringLiteral("Meta+Alt+'")},
        {QStringLiteral("rateShortcut"), QStringLiteral("Meta+Alt+,")},
        {QStringLiteral("banShortcut"), QStringLiteral("Meta+Alt+.")},
        {QStringLiteral("togglePanelShortcut"), QStringLiteral("Meta+Alt+/")},
        {QStringLiteral("showPrefsPanel"), QStringLiteral("Meta+Alt+P")},
    };
}

QString VTDefaults::logFileName() {
    return QStringLiteral("error.log");
}

void VTDefaults::makeDefaultPreference(VTSettings& settings, VTShortcutBinder* binder) {
    const QVariantMap defaults = registeredDefaults();
    settings.registerDefaults(defaults);
    settings.setInitialValues(defaults);

    static const QString marker = QStringLiteral("shortcutDidRegistered");
    const QMap<QString, QString> shortcuts = defaultShortcuts();
    if (settings.hasStoredValue(marker)) {
        for (auto it = shortcuts.begin(); it != shortcuts.end(); ++it)
            settings.removeValue(it.key());
        settings.removeValue(marker);
    }

    if (binder) {
        binder->registerDefaultShortcuts(shortcuts);
    } else {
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
    if (!settings.switchForKey(QStringLiteral("enableLogFile")))
        return;
    const std::optional<QString> folder = VTService::pathToDataFileFolder();
    if (!folder)
        return;
    const QByteArray path = QFile::encodeName(*folder + QLatin1Char('/') + logFileName());
    ::unlink(path.constData());
    // "a+" without freopen: freopen closes the stream even when the new file cannot be opened,
    // which would lose the standard error stream. Opening first and then moving the descriptor
    // leaves the stream as it was on failure.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    std::fflush(stderr);
    if (fd != STDERR_FILENO) {
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
}

void VTDefaults::redirectConsoleLogToDocumentFolder() {
    redirectConsoleLogToDocumentFolder(VTSettings::shared());
}
