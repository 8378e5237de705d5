/*
 * Builds a home folder, points the process environment at it and then reopens the settings there.
 * The path getters read the current folder, so paths obtained before a reset() are stale after it.
 */
#include "VTTestHome.h"

#include "base/VTSettings.h"

#include <QDir>
#include <QFile>

VTTestHome::VTTestHome() {
    reset();
}

VTTestHome::~VTTestHome() = default;

void VTTestHome::reset() {
    // The new folder exists before the assignment destroys the old QTemporaryDir, which removes
    // the previous home.
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantle-test-XXXXXX"));
    const QString home = dir_->path();
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".local/share"));
    QDir(home).mkpath(QStringLiteral(".cache"));
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // These values hold for the whole process and for children started later; the destructor does
    // not restore the earlier ones.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/runtime")).toUtf8());
    // Comes last because configFile() is built from the new dir_.
    VTSettings::shared().reopen(configFile());
}

QString VTTestHome::path() const {
    return dir_->path();
}

QString VTTestHome::dataFolder() const {
    return dir_->path() + QStringLiteral("/.local/share/vantle");
}

QString VTTestHome::configFile() const {
    return dir_->path() + QStringLiteral("/.config/vantle/vantle.conf");
}
