// End to end on a private X display with trayer as the tray host: the demo station, the real
// wiring (application delegate, playback controller with GStreamer's fakesink, MPRIS on a private
// bus), the tray icon and the panel. A click on the icon drops the panel with the playing song's
// title; a click on skip brings the next song's title. Screenshots of the display are kept in the
// build folder (test-artifacts/) for people to look at; nothing compares their pixels.

#include "VTStationProcess.h"
#include "VTTestHome.h"

#include "app/VTApp.h"
#include "app/VTAppDelegate.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "base/VTShortcutBinder.h"
#include "gui/VTButton.h"
#include "gui/VTCoverControlView.h"
#include "gui/VTCoverSlide.h"
#include "gui/VTPanel.h"
#include "gui/VTPanelWidgetView.h"
#include "gui/VTTrayIcon.h"
#include "panel/VTPanelWindowController.h"
#include "platform/gst/VTGstMediaPlayer.h"
#include "playback/VTControlCenter.h"
#include "service/VTJson.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTest>

namespace {
class SilentBinder : public VTShortcutBinder {
public:
    void registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) override {
        QVariantMap defaults;
        for (auto it = defaultsByKey.begin(); it != defaultsByKey.end(); ++it)
            defaults.insert(it.key(), it.value());
        VTSettings::shared().registerDefaults(defaults);
    }
    void bindShortcut(const QString&, std::function<void()>) override {}
    bool isAvailable() const override { return false; }
};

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
} // namespace

class TestPanelTray : public QObject {
    Q_OBJECT
public:
    TestPanelTray(VTApp& app, VTTestHome& home) : app_(app), home_(home) {}

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
        trayer_.start(QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                       QStringLiteral("--height"), QStringLiteral("24")});
        QVERIFY2(trayer_.waitForStarted(10000), "trayer runs");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);

        const QString config = home_.path() + QStringLiteral("/station.json");
        QVERIFY(
            station_.start({QStringLiteral("--song-seconds"), QStringLiteral("60"), QStringLiteral("--state"),
                            home_.path() + QStringLiteral("/station-state.json"),
                            QStringLiteral("--write-config"), config}));
        QString error;
        const auto loaded = VTConfig::loadFile(config, VTConfig::compiledDefaults(), &error);
        QVERIFY2(loaded, qPrintable(error));
        VTConfig::setCurrent(*loaded);

        view_ =
            std::make_unique<VTPanelWidgetView>(&VTPanelWindowController::sharedWindowController(), false);
        VTDesktopHooks hooks;
        hooks.panelView = view_.get();
        hooks.urlOpener = [](const QUrl&) { return true; };
        VTDesktopHooks::install(hooks);

        // No desktop notices: a notice window over the tray or the panel would take the clicks.
        VTSettings::shared().setValue(VTSettingKeys::kEnableNotification, 0);
        VTAppDelegate::Backends backends;
        backends.shortcutBinder = &binder_;
        backends.mediaPlayerFactory = VTGstMediaPlayer::factory();
        backends.playbackTimings.fadeIntervalMs = 10;
        backends.playbackTimings.exitFadeStepMs = 10;
        delegate_ = std::make_unique<VTAppDelegate>(app_, std::move(backends));
        delegate_->applicationDidFinishLaunching();

        VTTrayIcon::Actions actions;
        actions.togglePanel = [this] {
            if (VTControlCenter* center = delegate_->center())
                center->vantlePanel()->togglePanel(true);
        };
        tray_ = std::make_unique<VTTrayIcon>(std::move(actions));
        tray_->show();
        VTTrayIcon* icon = tray_.get();
        view_->setTrayGeometryProvider([icon] { return icon->geometry(); });
        connect(view_.get(), &VTPanelWidgetView::panelOpenChanged, icon, &VTTrayIcon::setHighlighted);
    }

    void cleanupTestCase() {
        if (delegate_) {
            delegate_->applicationWillTerminate();
            delegate_->waitForStartThread(10000);
        }
        tray_.reset();
        delegate_.reset();
        VTDesktopHooks::install({});
        view_.reset();
        station_.stop();
        trayer_.terminate();
        trayer_.waitForFinished(5000);
    }

    void clickTheIconThenSkip() {
        VTControlCenter* center = delegate_->center();
        QVERIFY(center);
        QTRY_VERIFY_WITH_TIMEOUT(center->playingItem() != nullptr, 30000);
        // Docked: trayer gave the icon its place, and keeps it (the host moves an icon it has just
        // embedded while it lays itself out).
        QTRY_VERIFY_WITH_TIMEOUT(!tray_->geometry().isEmpty(), 20000);
        for (QRect last; last != tray_->geometry();) {
            last = tray_->geometry();
            QTest::qWait(500);
        }
        const QString first =
            VTJson::textOf(center->playingItem()->musicInfo().value(QStringLiteral("title")));
        QVERIFY(!first.isEmpty());

        // A click the host has not routed to the icon yet (a busy machine) is lost, as it would be
        // for a person, who clicks again.
        VTPanel* panel = view_->panel();
        for (int attempt = 0; attempt < 4 && !panel->isVisible(); ++attempt) {
            clickAt(tray_->geometry().center());
            (void)QTest::qWaitFor([panel] { return panel->isVisible(); }, 4000);
        }
        QVERIFY(panel->isVisible());
        QCOMPARE(tray_->statusItem().currentImage(), QStringLiteral("status-icon-alt"));
        // Below the icon, inside the screen.
        QVERIFY(panel->geometry().top() >= tray_->geometry().bottom());
        QVERIFY(panel->screen()->geometry().contains(panel->frameGeometry()));
        VTCoverSlide* slide = panel->coverView()->slide();
        QTRY_COMPARE_WITH_TIMEOUT(slide->title(), first, 10000);
        QTRY_VERIFY(!slide->isCrossFading() && !slide->isTextFading());
        screenshot(QStringLiteral("panel-open.png"));

        VTButton* skip = panel->skipButton();
        clickAt(skip->mapToGlobal(skip->rect().center()));
        QTRY_VERIFY_WITH_TIMEOUT(
            center->playingItem() &&
                VTJson::textOf(center->playingItem()->musicInfo().value(QStringLiteral("title"))) != first,
            20000);
        const QString second =
            VTJson::textOf(center->playingItem()->musicInfo().value(QStringLiteral("title")));
        QTRY_COMPARE_WITH_TIMEOUT(slide->title(), second, 10000);
        QTRY_VERIFY(!slide->isCrossFading() && !slide->isTextFading());
        screenshot(QStringLiteral("panel-skipped.png"));

        // A second click on the icon closes the panel.
        clickAt(tray_->geometry().center());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 10000);
        QCOMPARE(tray_->statusItem().currentImage(), QStringLiteral("status-icon"));
    }

private:
    VTApp& app_;
    VTTestHome& home_;
    QProcess trayer_;
    VTStationProcess station_;
    SilentBinder binder_;
    std::unique_ptr<VTPanelWidgetView> view_;
    std::unique_ptr<VTAppDelegate> delegate_;
    std::unique_ptr<VTTrayIcon> tray_;
};

int main(int argc, char** argv) {
    VTTestHome home;
    VTApp app(argc, argv, [](int& c, char** v) { return std::make_unique<QApplication>(c, v); });
    TestPanelTray test(app, home);
    return QTest::qExec(&test, argc, argv);
}

#include "test_panel_tray.moc"
