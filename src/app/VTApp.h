#pragma once
// The application object.
//
// Owns the Qt application: the one the display's factory makes (a QApplication, made by the
// desktop plugin) when a display can be opened, a QCoreApplication when the process runs headless
// (asked with --headless, or no display). The choice is made before Qt touches the display, since
// QApplication aborts the process without one. VTApp also receives every link of the "vantle" scheme (from
// the command line or forwarded by a second process), keeps the last one in openedURLString and hands it to
// the link service.

#include "base/VTExport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QCoreApplication;

class VANTLE_EXPORT VTApp : public QObject {
    Q_OBJECT
public:
    // Makes the application of a display session (a QApplication).
    using ApplicationFactory = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;

    // argc and argv must outlive the instance (Qt keeps them). Without a factory the process runs
    // headless on a QCoreApplication.
    VTApp(int& argc, char** argv, const ApplicationFactory& displayApplication);
    ~VTApp() override;

    // The one instance, or null before it is created.
    static VTApp* shared();

    // Whether a graphical session can be opened: an X11 or Wayland server answers, or an explicit
    // platform needs no display (offscreen, vnc, ...). When only Wayland answers and Qt would
    // otherwise try X11 first, it sets QT_QPA_PLATFORM to "wayland"; a Wayland session without
    // Qt's Wayland plugin runs through XWayland (QT_QPA_PLATFORM "xcb") when an X display answers,
    // and says so once on standard error (as it does when it has to play headless). Call before constructing:
    // the X11 connection that answered stays open until the application has made its own.
    static bool selectDisplayPlatform();

    bool isHeadless() const { return headless_; }
    QCoreApplication* application() const { return app_.get(); }

    // The last link received; empty until one arrives. Safe from any thread.
    QString openedURLString() const;
    void setOpenedURLString(const QString& link);

    // The get-URL event: stores a copy of the link, then passes it to VTService::openVantleLink.
    // Every link goes this way, the one that launched the process included (the controller may
    // still drop it; its start-up replays openedURLString). Main thread.
    void handleEvent(const QString& link);

    int exec();

private:
    const bool headless_;
    std::unique_ptr<QCoreApplication> app_;
    mutable std::mutex mutex_;
    QString openedURLString_;
};
