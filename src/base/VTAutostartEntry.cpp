/*
 * Turns start at login on and off by writing or deleting one file. No state is held in memory:
 * path() is worked out again from the environment on each call, and the text written is fixed.
 */
#include "base/VTAutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString VTAutostartEntry::path() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/vantle.desktop");
}

bool VTAutostartEntry::isEnabled() {
    return QFileInfo(path()).isFile();
}

QByteArray VTAutostartEntry::contents() {
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vantle\n"
                             "Comment=Douban FM in the tray\n"
                             "Exec=vantle --autostart\n"
                             "Icon=vantle\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n");
}

bool VTAutostartEntry::setEnabled(bool enabled, QString* error) {
    const QString file = path();
    if (!enabled) {
        // An entry that is already gone counts as removed, so switching off twice succeeds both
        // times.
        if (!QFileInfo::exists(file) || QFile::remove(file))
            return true;
        if (error)
            *error = QStringLiteral("%1 cannot be removed").arg(file);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QStringLiteral("%1 cannot be made").arg(QFileInfo(file).absolutePath());
        return false;
    }
    QSaveFile out(file);
    // The checks stop at the first failure. The file under its real name is replaced only by
    // commit(), so a failed open or a short write leaves an earlier entry as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(contents()) != contents().size() || !out.commit()) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(file, out.errorString());
        return false;
    }
    return true;
}
