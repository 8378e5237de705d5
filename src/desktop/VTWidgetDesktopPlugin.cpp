/*
 * Builds a QApplication and a VTWidgetDesktop on request and hands each to the caller, who owns
 * it.
 */
#include "desktop/VTWidgetDesktopPlugin.h"

#include "desktop/VTWidgetDesktop.h"

#include <QApplication>

std::unique_ptr<QCoreApplication> VTWidgetDesktopPlugin::makeApplication(int& argc, char** argv) {
    return std::make_unique<QApplication>(argc, argv);
}

std::unique_ptr<VTDesktop> VTWidgetDesktopPlugin::makeDesktop() {
    return std::make_unique<VTWidgetDesktop>();
}
