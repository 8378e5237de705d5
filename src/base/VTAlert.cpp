/*
 * Routes an alert to the installed presenter on the main thread, or to standard output when there
 * is none, and returns the index of the pressed button. The presenter is looked up first, so a
 * headless run never waits for the main thread.
 */
#include "base/VTAlert.h"

#include "base/VTDesktopHooks.h"

#include "base/VTLogText.h"
#include "base/VTService.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <future>

namespace {
int runHeadless(VTAlert::Style style, const QString& title, const QString& message) {
    // Both texts are escaped so that a line break in a title cannot split the line.
    const QString line =
        QStringLiteral("%1: %2 — %3\n")
            .arg(style == VTAlert::Style::Critical ? QStringLiteral("Alert") : QStringLiteral("Notice"),
                 VTLogText::escaped(title), VTLogText::escaped(message));
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    return 0;
}
} // namespace

int VTAlert::run(Style style, const QString& title, const QString& message, const QStringList& buttons) {
    VTAlertPresenter* p = VTDesktopHooks::installed().alertPresenter;
    if (!p)
        return runHeadless(style, title, message);
    // A caller already on the main thread must run the alert directly: queueing it and then
    // waiting would block the very thread that has to answer.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return p->runModal(style, title, message, buttons);
    // Waits for the main thread through a promise, which orders the two threads for every tool.
    std::promise<int> answered;
    std::future<int> result = answered.get_future();
    VTService::performOnMainQueue([&] { answered.set_value(p->runModal(style, title, message, buttons)); });
    return result.get();
}
