// End to end on a private X display with trayer as the tray host: the demo station, the build's
// desktop plugin wired as the program wires it (application delegate, playback controller with
// GStreamer's fakesink, MPRIS on a private bus), the tray icon and the panel. A click on the icon
// drops the panel with the playing song's title; a click on skip brings the next song's title.
// The plugin's classes are its own: the test finds the icon, the panel and its controls through
// Qt's types, object names and accessible names. Screenshots of the display are kept in the build
// folder (test-artifacts/) for people to look at; nothing compares them.

#include "VTDesktopSession.h"
#include "VTTestHome.h"

#include "app/VTApp.h"
#include "app/VTAppDelegate.h"
#include "app/VTDesktop.h"
#include "app/VTDesktopPlugin.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "platform/gst/VTGstMediaPlayer.h"
#include "playback/VTControlCenter.h"
#include "service/VTJson.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace {
bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

void clickAt(QPoint global) {
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

void screenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("VANTLE_BINARY_DIR") + QStringLiteral("/test-artifacts");
    QDir().mkpath(folder);
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), folder + QLatin1Char('/') + name});
}

QSystemTrayIcon* trayIcon() {
    const QList<QSystemTrayIcon*> icons = QCoreApplication::instance()->findChildren<QSystemTrayIcon*>();
    return icons.size() == 1 ? icons.first() : nullptr;
}

// The icon's picture as the tray shows it.
QImage iconPicture(const QSystemTrayIcon* icon) {
    return icon->icon().pixmap(QSize(22, 22)).toImage();
}

QWidget* childNamed(QWidget* parent, const QString& accessibleName) {
    for (QWidget* widget : parent->findChildren<QWidget*>())
        if (widget->accessibleName() == accessibleName)
            return widget;
    return nullptr;
}

// Whether the cover view reads the song with this title (its description: title, artist, album).
bool showsTitle(const QWidget* cover, const QString& title) {
    const QString lines = cover->accessibleDescription();
    return lines == title || lines.startsWith(title + QStringLiteral(", "));
}

// No fade or slide of the widget runs (for the screenshots).
bool isStill(const QWidget* widget) {
    for (const QAbstractAnimation* animation : widget->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            return false;
    return true;
}

QString playingTitle(VTControlCenter* center) {
    const VTPlayableItemPtr item = center->playingItem();
    return item ? VTJson::textOf(item->musicInfo().value(QStringLiteral("title"))) : QString();
}
} // namespace

class TestPanelTray : public QObject {
    Q_OBJECT
public:
    TestPanelTray(VTApp& app, VTDesktopPlugin& plugin, VTTestHome& home)
        : app_(app), plugin_(plugin), home_(home) {}

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
        trayer_.start(QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                       QStringLiteral("--height"), QStringLiteral("24")});
        QVERIFY2(trayer_.waitForStarted(10000), "trayer runs");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);

        QString error;
        QVERIFY2(session_.start(&error), qPrintable(error));
    }

    void cleanupTestCase() {
        session_.stop();
        trayer_.terminate();
        trayer_.waitForFinished(5000);
    }

    void clickTheIconThenSkip() {
        VTControlCenter* center = session_.delegate()->center();
        QVERIFY(center);
        QSystemTrayIcon* tray = trayIcon();
        QVERIFY2(tray, "one tray icon");
        QWidget* panel = VTDesktopSession::topLevelNamed(QStringLiteral("VTPanel"));
        QVERIFY2(panel, "the panel's window");
        QWidget* cover = childNamed(panel, VTLocalized::text("PANEL_COVER"));
        QVERIFY2(cover, "the panel's cover view");
        QWidget* skip = childNamed(panel, VTLocalized::text("PANEL_SKIP"));
        QVERIFY2(skip, "the panel's skip button");

        QTRY_VERIFY_WITH_TIMEOUT(center->playingItem() != nullptr, 30000);
        // Docked: trayer gave the icon its place, and keeps it (the host moves an icon it has just
        // embedded while it lays itself out).
        QTRY_VERIFY_WITH_TIMEOUT(!tray->geometry().isEmpty(), 20000);
        for (QRect last; last != tray->geometry();) {
            last = tray->geometry();
            QTest::qWait(500);
        }
        const QString first = playingTitle(center);
        QVERIFY(!first.isEmpty());
        const QImage closedPicture = iconPicture(tray);

        // A click the host has not routed to the icon yet (a busy machine) is lost, as it would be
        // for a person, who clicks again.
        for (int attempt = 0; attempt < 4 && !panel->isVisible(); ++attempt) {
            clickAt(tray->geometry().center());
            (void)QTest::qWaitFor([panel] { return panel->isVisible(); }, 4000);
        }
        QVERIFY(panel->isVisible());
        // The open panel's picture on the icon.
        QTRY_VERIFY(iconPicture(tray) != closedPicture);
        // Below the icon, inside the screen.
        QVERIFY(panel->geometry().top() >= tray->geometry().bottom());
        QVERIFY(panel->screen()->geometry().contains(panel->frameGeometry()));
        QTRY_VERIFY_WITH_TIMEOUT(showsTitle(cover, first), 10000);
        QTRY_VERIFY(isStill(cover));
        screenshot(QStringLiteral("panel-open.png"));

        clickAt(skip->mapToGlobal(skip->rect().center()));
        QTRY_VERIFY_WITH_TIMEOUT(!playingTitle(center).isEmpty() && playingTitle(center) != first, 20000);
        const QString second = playingTitle(center);
        QTRY_VERIFY_WITH_TIMEOUT(showsTitle(cover, second), 10000);
        QTRY_VERIFY(isStill(cover));
        screenshot(QStringLiteral("panel-skipped.png"));

        // A second click on the icon closes the panel, and the icon's picture is the closed one.
        clickAt(tray->geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 10000);
        QTRY_COMPARE(iconPicture(tray), closedPicture);
    }

private:
    VTApp& app_;
    VTDesktopPlugin& plugin_;
    VTTestHome& home_;
    QProcess trayer_;
    // Made in main()'s order: the desktop before the delegate, so that it outlives it.
    VTDesktopSession session_{app_, plugin_, home_};
};

int main(int argc, char** argv) {
    return VTDesktopSession::run<TestPanelTray>(argc, argv);
}

#include "test_panel_tray.moc"
