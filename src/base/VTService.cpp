#include "base/VTService.h"

#include "base/VTThreadHandoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>

#include <deque>
#include <mutex>

namespace {
// $XDG_DATA_HOME when it is an absolute path (the XDG rule), else ~/.local/share.
QString userDataHome() {
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Creates `path` and any missing parent, each owner-only as the XDG rules ask.
bool makePrivatePath(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists())
        return false;
    const QString parent = info.absolutePath();
    if (parent != path && !makePrivatePath(parent))
        return false;
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    return QDir().mkdir(path, ownerOnly) || QFileInfo(path).isDir();
}
} // namespace

std::optional<QString> VTService::pathToDataFileFolder() {
    const QString folder = QDir::cleanPath(userDataHome() + QStringLiteral("/vantle"));
    const QFileInfo info(folder);
    if (info.isDir())
        return folder;
    // A file in the folder's place is no folder: callers could not keep anything there.
    if (info.exists() || !makePrivatePath(folder))
        return std::nullopt;
    return folder;
}

QThreadPool* VTService::serviceQueue() {
    static QThreadPool* queue = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(QThread::idealThreadCount());
        return pool;
    }();
    return queue;
}

namespace {
// Operations reach the pool's threads through this queue under a std::mutex, so the order between
// the caller and the pool thread is one every tool sees; each pool task runs one operation.
std::mutex serviceMutex;
std::deque<std::function<void()>>& serviceOperations() {
    static auto* operations = new std::deque<std::function<void()>>;
    return *operations;
}

// Made while the process starts, on the main thread, and never destroyed: operations posted while
// the process ends still find it.
VTThreadHandoff* const mainQueue = new VTThreadHandoff;
} // namespace

void VTService::performOnServiceQueue(std::function<void()> operation) {
    {
        std::lock_guard lock(serviceMutex);
        serviceOperations().push_back(std::move(operation));
    }
    serviceQueue()->start([] {
        std::function<void()> next;
        {
            std::lock_guard lock(serviceMutex);
            if (serviceOperations().empty())
                return;
            next = std::move(serviceOperations().front());
            serviceOperations().pop_front();
        }
        if (next)
            next();
    });
}

void VTService::performOnMainQueue(std::function<void()> operation) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (mainQueue->thread() != app->thread()) {
        // A process whose application object lives on another thread than static initialisation.
        static VTThreadHandoff* moved = new VTThreadHandoff(app->thread());
        moved->post(std::move(operation));
        return;
    }
    mainQueue->post(std::move(operation));
}
