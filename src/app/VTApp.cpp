#include "app/VTApp.h"

#include "base/VTService.h"
#include "links/VTLinkOperations.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {
std::atomic<VTApp*> sharedApp{nullptr};

// The X client library, opened only to probe a display: a process without one (headless) never
// maps it. The application's platform plugin links the same library, so the handle stays open.
struct XcbProbeLibrary {
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    Connect connect = nullptr;
    HasError hasError = nullptr;
    Disconnect disconnect = nullptr;

    static const XcbProbeLibrary* open() {
        static const XcbProbeLibrary library = [] {
            XcbProbeLibrary l;
            if (void* handle = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL)) {
                l.connect = reinterpret_cast<Connect>(::dlsym(handle, "xcb_connect"));
                l.hasError = reinterpret_cast<HasError>(::dlsym(handle, "xcb_connection_has_error"));
                l.disconnect = reinterpret_cast<Disconnect>(::dlsym(handle, "xcb_disconnect"));
            }
            return l;
        }();
        return library.connect && library.hasError && library.disconnect ? &library : nullptr;
    }
};

// The connection that found the X server answering, kept open until the application has its own:
// an X server whose last client leaves resets itself, and the application's connection would wait
// for that (a tenth of a second on a server without other clients).
void* displayProbe = nullptr;

bool waylandReachable() {
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return false;
    // A relative name is joined to the runtime directory: "wayland-0" with "/run/user/1000" gives
    // "/run/user/1000/wayland-0".
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        name = runtime + '/' + name;
    }
    sockaddr_un address{};
    // Using >= keeps a byte for the terminating zero, which the zero-initialised address already
    // holds.
    if (static_cast<size_t>(name.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

bool waylandPluginInstalled() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

bool x11Reachable() {
    if (qgetenv("DISPLAY").isEmpty())
        return false;
    const XcbProbeLibrary* xcb = XcbProbeLibrary::open();
    if (!xcb)
        return false; // no X client library: Qt's X11 platform could not load either
    void* connection = xcb->connect(nullptr, nullptr);
    const bool ok = connection && xcb->hasError(connection) == 0;
    if (ok && !displayProbe)
        displayProbe = connection;
    else if (connection)
        xcb->disconnect(connection); // a failed connection is freed this way too
    return ok;
}
} // namespace

VTApp::VTApp(int& argc, char** argv, const ApplicationFactory& displayApplication)
    : headless_(!displayApplication) {
    if (headless_)
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    else
        app_ = displayApplication(argc, argv);
    if (displayProbe)
        XcbProbeLibrary::open()->disconnect(std::exchange(displayProbe, nullptr));
    QCoreApplication::setApplicationName(QStringLiteral("vantle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTLE_VERSION));
    sharedApp.store(this);
}

VTApp::~VTApp() {
    sharedApp.store(nullptr);
}

VTApp* VTApp::shared() {
    return sharedApp.load();
}

bool VTApp::selectDisplayPlatform() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM").split(':').value(0).trimmed();
    // A Wayland session that Qt cannot speak to (no qt6-wayland): XWayland when its display
    // answers, else headless; either way the user is told once, here, why.
    const auto withoutWaylandPlugin = [] {
        if (x11Reachable()) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            std::fputs("vantle: Qt's Wayland plugin (package qt6-wayland) is not installed; running "
                       "through XWayland\n",
                       stderr);
            return true;
        }
        std::fputs("vantle: Qt's Wayland plugin (package qt6-wayland) is not installed and no X display "
                   "answers; playing headless\n",
                   stderr);
        return false;
    };
    if (platform.isEmpty()) {
        const bool wayland = waylandReachable();
        if (wayland && !waylandPluginInstalled())
            return withoutWaylandPlugin();
        if (x11Reachable())
            return true;
        if (wayland) {
            qputenv("QT_QPA_PLATFORM", "wayland");
            return true;
        }
        return false;
    }
    if (platform.startsWith("wayland"))
        return waylandReachable() && (waylandPluginInstalled() || withoutWaylandPlugin());
    if (platform == "xcb")
        return x11Reachable();
    // offscreen, minimal, vnc, eglfs, linuxfb: Qt opens them without a display server.
    return true;
}

QString VTApp::openedURLString() const {
    std::lock_guard lock(mutex_);
    return openedURLString_;
}

void VTApp::setOpenedURLString(const QString& link) {
    std::lock_guard lock(mutex_);
    openedURLString_ = link;
}

// The mutex is not recursive, so both accessors release it before the link service runs; code
// called from there can read the link without deadlocking.
void VTApp::handleEvent(const QString& link) {
    setOpenedURLString(link);
    VTService::openVantleLink(openedURLString());
}

int VTApp::exec() {
    return app_->exec();
}
