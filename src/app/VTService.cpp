/*
 * Locates or makes the data folder and hands work to a shared pool or to the main thread.
 */
#include "app/VTService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>

std::optional<QString> VTService::pathToDataFileFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = QDir::cleanPath(base + QStringLiteral("/vantle"));
    if (QFileInfo::exists(folder))
        return folder;
    if (!QDir().mkpath(folder))
        return std::nullopt;
    return folder;
}

QThreadPool* VTService::serviceQueue() {
    // Built on first use, by one thread even when several ask. The pool is never deleted, so exit
    // does not wait in its destructor for running tasks.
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
    // Without an application object the operation is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(operation), Qt::QueuedConnection);
}
