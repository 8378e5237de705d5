#pragma once
// The program's plugins (vantle-desktop.so, vantle-image.so) lie in its private library folder,
// found relative to the running executable (VANTLE_BINDIR_TO_PRIVATE_LIBDIR: the installed layout,
// and the same layout in a build folder), never through the current folder or the environment.
// Each is a Qt plugin: QPluginLoader checks its metadata, the root object is asked for the
// interface, and the plugin stays loaded for the rest of the process.

#include "base/VTExport.h"

#include <QObject>
#include <QString>

class VANTLE_EXPORT VTPluginFolder {
public:
    // The running executable's own path (not argv[0], which the caller chooses); empty when
    // /proc cannot tell.
    static QString executablePath();
    // The plugin called fileName beside the given executable, or the running one's; empty when the
    // running executable cannot be found.
    static QString pathOf(const QString& fileName, const QString& executable);
    static QString pathOf(const QString& fileName);

    // The root object of the plugin at path, as Interface; null, with the reason in *error, when
    // the file cannot be loaded or its root object has no such interface.
    template <typename Interface> static Interface* load(const QString& path, QString* error) {
        QObject* root = rootObject(path, error);
        if (!root)
            return nullptr;
        Interface* found = qobject_cast<Interface*>(root);
        if (!found)
            *error = QStringLiteral("%1 is not a plugin of this kind").arg(path);
        return found;
    }

private:
    static QObject* rootObject(const QString& path, QString* error);
};
