#pragma once
// The desktop plugin's root object (vantle-desktop.so): the QApplication and the widget desktop.

#include "app/VTDesktopPlugin.h"

#include <QObject>

class VTWidgetDesktopPlugin : public QObject, public VTDesktopPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VTDesktopPlugin_iid)
    Q_INTERFACES(VTDesktopPlugin)
public:
    std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) override;
    std::unique_ptr<VTDesktop> makeDesktop() override;
};
