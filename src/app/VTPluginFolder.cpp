/*
 * Finds plugin files by a path relative to the running executable and opens them with Qt's plugin
 * loader. The one-argument pathOf feeds executablePath into the two-argument form, and rootObject
 * supplies the object that the header's load casts.
 */
#include "app/VTPluginFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <unistd.h>

QString VTPluginFolder::executablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminating zero, so its count n sets the string's length below.
    if (n <= 0)
        return {};
    return QString::fromLocal8Bit(buffer, n);
}

QString VTPluginFolder::pathOf(const QString& fileName, const QString& executable) {
    return QDir::cleanPath(QFileInfo(executable).absolutePath() +
                           QStringLiteral("/" VANTLE_BINDIR_TO_PRIVATE_LIBDIR "/") + fileName);
}

QString VTPluginFolder::pathOf(const QString& fileName) {
    const QString executable = executablePath();
    return executable.isEmpty() ? QString() : pathOf(fileName, executable);
}

QObject* VTPluginFolder::rootObject(const QString& path, QString* error) {
    // Never unloaded: the plugin's objects and the types it registered live as long as the process.
    QPluginLoader loader(path);
    loader.setLoadHints(QLibrary::PreventUnloadHint);
    QObject* root = loader.instance();
    // *error is written on failure alone, so error must not be null.
    if (!root)
        *error = loader.errorString();
    return root;
}
