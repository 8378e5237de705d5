/*
 * The queries and the skip commands each run a new playerctl process and block until it ends, so
 * nothing is kept between calls. Queries share one helper that turns a failure into an empty
 * string, which the tests' polling conditions read as "not yet".
 */
#include "VTMprisProbe.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

QString VTMprisProbe::playerctl(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("playerctl"),
            QStringList{QStringLiteral("-p"), QStringLiteral("vantle")} + arguments);
    // Also false when playerctl could not be started, so a missing program gives an empty result
    // too.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString VTMprisProbe::status() {
    return playerctl({QStringLiteral("status")});
}

QString VTMprisProbe::title() {
    return playerctl(
        {QStringLiteral("metadata"), QStringLiteral("--format"), QStringLiteral("{{xesam:title}}")});
}

QString VTMprisProbe::sid() {
    const QString id = playerctl(
        {QStringLiteral("metadata"), QStringLiteral("--format"), QStringLiteral("{{mpris:trackid}}")});
    // playerctl may print the object path quoted.
    QString path = id;
    path.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    // A path ending in "_5520312" gives "5520312"; without an underscore, as after a failed query,
    // the result is null.
    const qsizetype underscore = path.lastIndexOf(QLatin1Char('_'));
    return underscore < 0 ? QString() : path.mid(underscore + 1);
}

bool VTMprisProbe::next() {
    QProcess p;
    p.start(QStringLiteral("playerctl"),
            {QStringLiteral("-p"), QStringLiteral("vantle"), QStringLiteral("next")});
    // True says that playerctl exited with 0, not that another song plays; callers poll sid() for
    // that.
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

bool VTMprisProbe::previous() {
    QProcess p;
    p.start(QStringLiteral("playerctl"),
            {QStringLiteral("-p"), QStringLiteral("vantle"), QStringLiteral("previous")});
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

bool VTMprisProbe::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it runs at least once, and a slow one can
    // overrun `timeoutMs`.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}
