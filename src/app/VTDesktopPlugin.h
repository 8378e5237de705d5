#pragma once
// The desktop plugin (vantle-desktop.so): the widgets, the X11 shortcut binder and the picture
// decoder, built on libvantle.so and loaded only by a process that has a display, so that a
// headless one maps no Qt Gui, widget or X11 library. Its root object (VTWidgetDesktopPlugin)
// implements this interface; load() finds it beside the program (VTPluginFolder).

#include "base/VTExport.h"

#include <QString>
#include <QtPlugin>

#include <memory>

class QCoreApplication;
class VTDesktop;

class VANTLE_EXPORT VTDesktopPlugin {
public:
    virtual ~VTDesktopPlugin() = default;

    // The application of a display session (a QApplication); argc and argv must outlive it.
    virtual std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) = 0;
    // The desktop's objects; once the application exists.
    virtual std::unique_ptr<VTDesktop> makeDesktop() = 0;

    // The plugin in the program's private library folder, loaded for the rest of the process;
    // null, with the reason in *error, when it cannot be loaded.
    static VTDesktopPlugin* load(QString* error);
    // The plugin at `path` (tests load the build's).
    static VTDesktopPlugin* load(const QString& path, QString* error);
    static constexpr const char* kFileName = "vantle-desktop.so";
};

#define VTDesktopPlugin_iid "io.github.vantle.Vantle.DesktopPlugin/1"
Q_DECLARE_INTERFACE(VTDesktopPlugin, VTDesktopPlugin_iid)
