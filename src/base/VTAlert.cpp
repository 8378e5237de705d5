#include "base/VTAlert.h"

#include "base/VTDesktopHooks.h"

#include "base/VTLogText.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

namespace {
int runHeadless(VTAlert::Style style, const QString& title, const QString& message) {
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
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return p->runModal(style, title, message, buttons);
    int result = 0;
    QMetaObject::invokeMethod(
        app, [&] { result = p->runModal(style, title, message, buttons); }, Qt::BlockingQueuedConnection);
    return result;
}
