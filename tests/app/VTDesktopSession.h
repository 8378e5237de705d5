#pragma once
// The program's desktop in a test's own process, wired as main() wires it: the demo station (60 s
// songs, its state and configuration in the test's home), the configuration it writes, the
// build's desktop plugin (the one that ships) installing its hooks and backends before the
// delegate exists and adding the panel and the tray once the start-up runs; GStreamer's player,
// short fades and no desktop notices (a notice window over the tray or the panel would take the
// clicks). For the desktop end-to-end tests that reach the plugin's windows.

#include "VTStationProcess.h"
#include "VTTestHome.h"

#include "app/VTApp.h"
#include "app/VTAppDelegate.h"
#include "app/VTDesktop.h"
#include "app/VTDesktopPlugin.h"

#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

class VTDesktopSession {
public:
    VTDesktopSession(VTApp& app, VTDesktopPlugin& plugin, VTTestHome& home);
    ~VTDesktopSession();
    VTDesktopSession(const VTDesktopSession&) = delete;
    VTDesktopSession& operator=(const VTDesktopSession&) = delete;

    // Starts the station and wires the program (`autostarted`: as a start at login); false, with
    // the reason in *error, when either fails.
    bool start(QString* error, bool autostarted = false);
    // The exit sequence, then everything start() made goes, the station last; again does nothing.
    void stop();

    VTAppDelegate* delegate() const { return delegate_.get(); }

    // The plugin's top-level window with that object name (its classes are the plugin's own, so
    // tests find its windows by name); null when there is none.
    static QWidget* topLevelNamed(const QString& objectName);

    // A desktop test's main(): the build's plugin, the application it makes, and
    // Test(app, plugin, home) run by QtTest.
    template <typename Test> static int run(int argc, char** argv) {
        VTTestHome home;
        QString error;
        VTDesktopPlugin* plugin = loadBuildPlugin(&error);
        if (!plugin) {
            std::fprintf(stderr, "the desktop plugin cannot be loaded: %s\n", qPrintable(error));
            return 1;
        }
        VTApp app(argc, argv, [plugin](int& c, char** v) { return plugin->makeApplication(c, v); });
        Test test(app, *plugin, home);
        return QTest::qExec(&test, argc, argv);
    }

private:
    // The plugin in the build's private library folder, loaded as the program loads its own.
    static VTDesktopPlugin* loadBuildPlugin(QString* error);

    VTApp& app_;
    VTDesktopPlugin& plugin_;
    VTTestHome& home_;
    VTStationProcess station_;
    std::unique_ptr<VTDesktop> desktop_;
    std::unique_ptr<VTAppDelegate> delegate_;
};
