/*
 * Finds the plugin's path from its fixed file name and loads it; the one-argument load fails
 * early, with its own error text, when no path results.
 */
#include "app/VTDesktopPlugin.h"

#include "app/VTPluginFolder.h"

VTDesktopPlugin* VTDesktopPlugin::load(QString* error) {
    const QString path = VTPluginFolder::pathOf(QLatin1String(kFileName));
    if (path.isEmpty()) {
        *error = QStringLiteral("cannot find the running executable");
        return nullptr;
    }
    return load(path, error);
}

VTDesktopPlugin* VTDesktopPlugin::load(const QString& path, QString* error) {
    return VTPluginFolder::load<VTDesktopPlugin>(path, error);
}
