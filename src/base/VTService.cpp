#include "base/VTService.h"

#include "base/VTThreadHandoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>

namespace {
// $XDG_DATA_HOME when it is an absolute path (the XDG rule), else ~/.local/share.
QString userDataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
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

void VTService::performOnServiceQueue(std::function<void()> operation) {
    serviceQueue()->start(std::move(operation));
}

void VTService::performOnMainQueue(std::function<void()> operation) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Made on first use; moved to the application's thread.
    static VTThreadHandoff* mainQueue = new VTThreadHandoff(app->thread());
    mainQueue->post(std::move(operation));
}
