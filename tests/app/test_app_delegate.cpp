// The application delegate's wiring in-process: the start-up order, the shortcuts, the five
// settings it follows, the help pages, link events and the exit sequence, with the real controller,
// panel, play record, MPRIS service (private session bus) and GStreamer (fakesink) against a local
// station. One delegate per process (the panel and the record store are process-wide), so the
// cases run in order on one launched program.

#include "VTFakeStation.h"
#include "VTTestHome.h"

#include "app/VTApp.h"
#include "app/VTAppDelegate.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTSettings.h"
#include "base/VTShortcutBinder.h"
#include "base/VTUrlOpener.h"
#include "panel/VTPanelWindowController.h"
#include "platform/dbus/VTMprisService.h"
#include "platform/gst/VTGstMediaPlayer.h"
#include "playback/VTControlCenter.h"
#include "record/VTPlayRecordHandler.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <thread>

namespace {
// Each song has its own sid, so the sid in a report tells which song it was about.
const QList<VTFakeStation::Song> kSongs = {
    {QStringLiteral("3001"), QStringLiteral("a1b2"), QStringLiteral("First"), QStringLiteral("Artist"),
     QStringLiteral("Album"), 30.0},
    {QStringLiteral("3002"), QStringLiteral("c3d4"), QStringLiteral("Second"), QStringLiteral("Artist"),
     QStringLiteral("Album"), 30.0},
    {QStringLiteral("3003"), QStringLiteral("e5f6"), QStringLiteral("Third"), QStringLiteral("Artist"),
     QStringLiteral("Album"), 30.0},
};

// Keeps the actions bound to each settings key, as a binder does, so a test can "press" one.
class RecordingBinder : public VTShortcutBinder {
public:
    // The cases press a shortcut with at(), which throws for a key that was never bound, where
    // operator[] would add an empty action.
    std::map<QString, std::function<void()>> actions;
    // Only the value type changes on the way: the shared settings take QVariant defaults, so the
    // map is copied entry by entry. The defaults then come from the settings store as in the
    // running program, not from this binder.
    void registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) override {
        QVariantMap defaults;
        for (auto it = defaultsByKey.begin(); it != defaultsByKey.end(); ++it)
            defaults.insert(it.key(), it.value());
        VTSettings::shared().registerDefaults(defaults);
    }
    void bindShortcut(const QString& key, std::function<void()> action) override {
        actions[key] = std::move(action);
    }
    bool isAvailable() const override { return true; }
};

// Requests for the playlist path counted from a mark, so each case looks at its own reports.
qsizetype playlistCount(VTFakeStation& station) {
    return station.playlistRequests().size();
}

// Looks every 10 ms for a playlist request of this type at index mark or later, and copies its
// query out when asked to. The mark must be taken before the action under test: with a mark of 4,
// requests 0 to 3 are passed over, so an older report of the same type cannot satisfy the wait.
// qWait() keeps the event loop turning, which the program needs to send anything, as it lives in
// this same process. False means the time ran out.
bool waitForReportAfter(VTFakeStation& station, qsizetype mark, const QString& type,
                        QUrlQuery* query = nullptr, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QList<VTRecordedRequest> requests = station.playlistRequests();
        for (qsizetype i = mark; i < requests.size(); ++i)
            if (requests.at(i).query().queryItemValue(QStringLiteral("type")) == type) {
                if (query)
                    *query = requests.at(i).query();
                return true;
            }
        QTest::qWait(10);
    }
    return false;
}
} // namespace

// QtTest runs the slots in the order they are declared, and all the cases but one act on the same
// delegate_, so settings, the playing song and the request log carry over from one case to the
// next. startUp() has to stay first, because it looks at the first requests, and exitSequence()
// last, because nothing plays after it. Cases that count something take a mark or clear their list
// first.
class TestAppDelegate : public QObject {
    Q_OBJECT
public:
    TestAppDelegate(VTApp& app, VTTestHome& home) : app_(app), home_(home), station_(kSongs) {}

private Q_SLOTS:
    void initTestCase() {
        QString error;
        const auto config =
            VTConfig::loadFile(station_.writeConfig(home_.path()), VTConfig::compiledDefaults(), &error);
        QVERIFY2(config, qPrintable(error));
        // The configuration points the program at the local station, so it is made current before
        // the delegate is constructed.
        VTConfig::setCurrent(*config);
        // Help pages land in opened_ instead of a browser; returning true reports them as opened.
        VTDesktopHooks::install({.urlOpener = [this](const QUrl& url) {
            opened_.append(url);
            return true;
        }});

        VTAppDelegate::Backends backends;
        // A plain pointer: binder_ stays owned by the test and is declared before delegate_, so it
        // outlives it.
        backends.shortcutBinder = &binder_;
        backends.playbackTimings.fadeIntervalMs = 10;
        backends.playbackTimings.exitFadeStepMs = 10;
        backends.mediaPlayerFactory = VTGstMediaPlayer::factory();
        backends.setApplicationIcon = [this](const VTImageData& icon) { icons_.append(icon); };
        backends.setRegularApplication = [this](bool regular) { regular_.append(regular); };
        backends.showPreferenceWindow = [this](int index) { preferences_.append(index); };
        delegate_ = std::make_unique<VTAppDelegate>(app_, std::move(backends));
        // Only the end of the loading state can run this within the test's time.
        delegate_->afterFirstSong(
            [this] {
                // The audio count is taken at the moment the work runs. Read later, it would
                // include audio asked for afterwards and could not show which came first.
                ++afterFirstSongRuns_;
                audioRequestsBeforeWork_ = station_.audioRequestCount();
            },
            600000);
        // Launching comes after afterFirstSong(), so the first song cannot arrive before the work
        // is waiting for it.
        delegate_->applicationDidFinishLaunching();
    }

    // QtTest calls this even when initTestCase() failed, and then there may be no delegate. After
    // exitSequence() the exit sequence runs here for a second time.
    void cleanupTestCase() {
        if (delegate_) {
            delegate_->applicationWillTerminate();
            delegate_->waitForStartThread(10000);
        }
        delegate_.reset();
    }

    // The account is restored before the default channel plays; the dock icon follows the
    // setting; the six shortcuts are bound.
    void startUp() {
        QVERIFY(station_.waitForPlaylistRequest(QStringLiteral("n"), {}, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(delegate_->center()->playingItem() != nullptr, 10000);
        const QList<VTRecordedRequest> requests = station_.server().requests();
        // Each index keeps the first match only, as later requests for the same path say nothing
        // about the start-up order; -1 means not found.
        qsizetype restore = -1, playlist = -1;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            if (restore < 0 && requests.at(i).path == QLatin1String("/j/v2/user_info"))
                restore = i;
            if (playlist < 0 && requests.at(i).path == VTFakeStation::playlistPath())
                playlist = i;
        }
        // Needed besides the comparison below: with no restore request at all, restore would be -1
        // and -1 < playlist would still hold.
        QVERIFY(restore >= 0);
        QVERIFY(restore < playlist);
        QTRY_VERIFY_WITH_TIMEOUT(!station_.server().requestsFor(QStringLiteral("/notification")).isEmpty(),
                                 5000);
        QCOMPARE(regular_, QList<bool>{true});
        QCOMPARE(binder_.actions.size(), size_t(6));
        QVERIFY(delegate_->mediakeyTap()->isListening());
        waitUntilSettled();
    }

    void shortcuts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("report"); // the playlist report it causes; empty for none
        // The first two rows press the same key: the first press reports r and the next one u, so
        // "like" has to run directly before "unlike".
        QTest::newRow("like") << QStringLiteral("rateShortcut") << QStringLiteral("r");
        QTest::newRow("unlike") << QStringLiteral("rateShortcut") << QStringLiteral("u");
        QTest::newRow("skip") << QStringLiteral("skipShortcut") << QStringLiteral("s");
        QTest::newRow("ban") << QStringLiteral("banShortcut") << QStringLiteral("b");
    }

    void shortcuts() {
        QFETCH(QString, key);
        QFETCH(QString, report);
        waitUntilSettled();
        // Read before the press, because afterwards playingItem() may already be the next song,
        // while the report has to name the one that was playing.
        const QString sid =
            delegate_->center()->playingItem()->musicInfo().value(QStringLiteral("sid")).toString();
        const qsizetype mark = playlistCount(station_);
        binder_.actions.at(key)();
        QUrlQuery query;
        QVERIFY(waitForReportAfter(station_, mark, report, &query));
        QCOMPARE(query.queryItemValue(QStringLiteral("sid")), sid);
    }

    void panelAndPreferenceShortcuts() {
        VTPanelWindowController& panel = VTPanelWindowController::sharedWindowController();
        // The panel is compared with the state it was found in, so the case holds whether it
        // starts open or closed, and two presses leave it as it was.
        const bool open = panel.hasActivePanel();
        binder_.actions.at(QStringLiteral("togglePanelShortcut"))();
        QCOMPARE(panel.hasActivePanel(), !open);
        binder_.actions.at(QStringLiteral("togglePanelShortcut"))();
        QCOMPARE(panel.hasActivePanel(), open);
        binder_.actions.at(QStringLiteral("showPrefsPanel"))();
        QCOMPARE(preferences_, QList<int>{0});
        // A name that is no shortcut does nothing.
        const qsizetype mark = playlistCount(station_);
        delegate_->keyShortcuts(QStringLiteral("volumeShortcut"));
        // A request that must not come cannot be waited for, so the case gives it 200 ms to appear
        // and then compares the counts.
        QTest::qWait(200);
        QCOMPARE(playlistCount(station_), mark);
    }

    void playShortcutPausesAndResumes() {
        waitUntilSettled();
        binder_.actions.at(QStringLiteral("playShortcut"))();
        // Both the player and the published status have to show the pause before the second press,
        // so that it resumes from a finished pause and not from the middle of a fade.
        QTRY_VERIFY_WITH_TIMEOUT(delegate_->center()->musicPlayer()->rate() == 0.0f, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(delegate_->mediakeyTap()->playbackStatus(), QStringLiteral("Paused"), 5000);
        binder_.actions.at(QStringLiteral("playShortcut"))();
        QTRY_COMPARE_WITH_TIMEOUT(delegate_->mediakeyTap()->playbackStatus(), QStringLiteral("Playing"),
                                  5000);
    }

    // musicQuality above 64 is remembered in pro_musicQuality; any change restarts the playlist at
    // the new bit rate.
    void musicQuality_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("proQuality");
        QTest::newRow("128 is remembered") << 128 << 128;
        // Relies on the row before: 64 is not above 64, so pro_musicQuality still holds the 128
        // stored there.
        QTest::newRow("64 leaves it") << 64 << 128;
        QTest::newRow("192 is remembered") << 192 << 192;
    }

    void musicQuality() {
        QFETCH(int, quality);
        QFETCH(int, proQuality);
        waitUntilSettled();
        const qsizetype mark = playlistCount(station_);
        VTSettings::shared().setValue(QStringLiteral("musicQuality"), quality);
        // Checked straight after the write, so the delegate has to react within setValue() on this
        // thread; only the request takes time. The request carries the chosen quality and not the
        // remembered one: the 64 row expects kbps=64 while pro_musicQuality stays 128.
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("pro_musicQuality")), qint64(proQuality));
        QUrlQuery query;
        QVERIFY(waitForReportAfter(station_, mark, QStringLiteral("n"), &query));
        QCOMPARE(query.queryItemValue(QStringLiteral("kbps")), QString::number(quality));
    }

    void musicQualityWrittenOffTheMainThread() {
        waitUntilSettled();
        const qsizetype mark = playlistCount(station_);
        // The last row of musicQuality() left 192, so 128 is a real change. join() blocks the main
        // thread, and its event loop turns again only in waitForReportAfter(); that is why
        // pro_musicQuality is checked after the report here and not before it.
        std::thread writer([] { VTSettings::shared().setValue(QStringLiteral("musicQuality"), 128); });
        writer.join();
        QUrlQuery query;
        QVERIFY(waitForReportAfter(station_, mark, QStringLiteral("n"), &query));
        QCOMPARE(query.queryItemValue(QStringLiteral("kbps")), QStringLiteral("128"));
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("pro_musicQuality")), qint64(128));
    }

    void useMediaKey() {
        VTSettings::shared().setValue(QStringLiteral("useMediaKey"), 0);
        QVERIFY(!delegate_->mediakeyTap()->isListening());
        // Starts from off, so this shows that text which is no number does not switch the media
        // keys on.
        VTSettings::shared().setValue(QStringLiteral("useMediaKey"), QStringLiteral("not a number"));
        QVERIFY(!delegate_->mediakeyTap()->isListening());
        VTSettings::shared().setValue(QStringLiteral("useMediaKey"), 1);
        QVERIFY(delegate_->mediakeyTap()->isListening());
    }

    // A volume change reaches the desktop's players through MPRIS.
    void volumeIsPublished() {
        waitUntilSettled();
        // 0.25 and 1.0 are exact both as float and as double, so the published volume can be
        // compared without rounding. The second change also leaves full volume for the later
        // cases.
        delegate_->center()->volumeChange(0.25f);
        QCOMPARE(delegate_->mediakeyTap()->volume(), 0.25);
        delegate_->center()->volumeChange(1.0f);
        QCOMPARE(delegate_->mediakeyTap()->volume(), 1.0);
    }

    void displayAlbumCoverOnDock() {
        waitUntilSettled();
        // Without a loaded cover the last comparison would be between two null images and prove
        // nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!delegate_->center()->playingItem()->cover().isNull(), 5000);
        icons_.clear();
        VTSettings::shared().setValue(QStringLiteral("displayAlbumCoverOnDock"), 0);
        QCOMPARE(icons_.size(), 1);
        QVERIFY(icons_.last().isNull());
        VTSettings::shared().setValue(QStringLiteral("displayAlbumCoverOnDock"), 1);
        QCOMPARE(icons_.size(), 2);
        QCOMPARE(icons_.last(), delegate_->center()->playingItem()->cover());
    }

    // Switched off while running the icon stays; switched on it comes back at once.
    void showDockIcon() {
        // Drops the value recorded at start-up, so the empty list below means that switching off
        // made no call at all, not even one with false.
        regular_.clear();
        VTSettings::shared().setValue(QStringLiteral("showDockIcon"), 0);
        QVERIFY(regular_.isEmpty());
        VTSettings::shared().setValue(QStringLiteral("showDockIcon"), 1);
        QCOMPARE(regular_, QList<bool>{true});
    }

    void showHelp_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("path");
        QTest::newRow("usage") << 0 << QStringLiteral("/usage");
        QTest::newRow("extensions") << 1 << QStringLiteral("/extensions");
        QTest::newRow("report") << 2 << QStringLiteral("/report");
        // 3 and -1 lie just outside the known tags 0 to 2 on either side; an empty path stands for
        // no page opened.
        QTest::newRow("other tag") << 3 << QString();
        QTest::newRow("negative tag") << -1 << QString();
    }

    void showHelp() {
        QFETCH(int, tag);
        QFETCH(QString, path);
        opened_.clear();
        delegate_->showHelp(tag);
        if (path.isEmpty()) {
            QVERIFY(opened_.isEmpty());
        } else {
            QCOMPARE(opened_.size(), 1);
            QCOMPARE(opened_.first(), QUrl(station_.baseUrl() + path));
        }
    }

    // A link event is kept in openedURLString and played.
    void linkEvent() {
        waitUntilSettled();
        const QString link = QStringLiteral("vantle://song?key=5555555gqrst");
        app_.handleEvent(link);
        QCOMPARE(app_.openedURLString(), link);
        QDeadlineTimer deadline(5000);
        bool found = false;
        while (!found && !deadline.hasExpired()) {
            // The whole log is searched without a mark, since this key appears in no other case
            // and an older request cannot match. The link's key comes back in the start cookie
            // with g1 after it, and "found ||" keeps a match while the rest of the list is read.
            for (const VTRecordedRequest& request : station_.playlistRequests())
                found = found || request.cookie(QStringLiteral("start")) == QLatin1String("5555555gqrstg1");
            QTest::qWait(10);
        }
        QVERIFY(found);
    }

    // Work that waits for the first song runs once, after the first song's audio was asked for.
    void afterFirstSongWaitsForTheFirstSong() {
        QTRY_COMPARE_WITH_TIMEOUT(afterFirstSongRuns_, 1, 30000);
        QVERIFY(audioRequestsBeforeWork_ > 0);
        waitUntilSettled();
        // Several songs have started by now; the extra 100 ms would let a wrongly repeated run
        // show itself before the count is compared again.
        QTest::qWait(100);
        QCOMPARE(afterFirstSongRuns_, 1);
    }

    // Without a first song (a delegate that never starts) the work runs at the latest time given.
    void afterFirstSongHasALatestTime() {
        VTAppDelegate::Backends backends;
        backends.shortcutBinder = &binder_;
        backends.mediaPlayerFactory = VTGstMediaPlayer::factory();
        VTAppDelegate idle(app_, std::move(backends));
        int runs = 0;
        // The limit is 50 ms here against 600000 in initTestCase(), so in each of the two cases
        // only one trigger, the time or the first song, can have run the work.
        idle.afterFirstSong([&runs] { ++runs; }, 50);
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);
    }

    // Exit: "Paused" is broadcast before the MPRIS name goes, the history is trimmed, and the
    // controller stops for good.
    void exitSequence() {
        waitUntilSettled();
        // The limit alone trims nothing yet: the next check still needs more than one version, or
        // finding one after the exit would prove nothing. Even with a limit of 0, one version is
        // left.
        VTSettings::shared().setValue(QStringLiteral("versionsLimit"), 0);
        VTPlayRecordHandler* records = VTPlayRecordHandler::sharedRecordHandler();
        QVERIFY(records->otherVersions().size() > 1);

        QDBusConnection bus = QDBusConnection::sessionBus();
        // Subscribed before the exit sequence, or its signal would be missed. The empty service
        // name accepts any sender.
        QVERIFY(bus.connect(QString(), VTMprisService::kObjectPath,
                            QStringLiteral("org.freedesktop.DBus.Properties"),
                            QStringLiteral("PropertiesChanged"), this,
                            SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        icons_.clear();
        delegate_->applicationWillTerminate();
        QCOMPARE(icons_.size(), 1);
        QVERIFY(icons_.first().isNull());
        QCOMPARE(delegate_->center()->pauseType(), VTControlCenter::kPauseTypeExit);
        QCOMPARE(records->otherVersions().size(), 1);
        // The signal reaches the slot through the event loop, so it is polled for, unlike the
        // checks above, which hold as soon as applicationWillTerminate() returns.
        QTRY_VERIFY_WITH_TIMEOUT(statuses_.contains(QStringLiteral("Paused")), 5000);
        QVERIFY(!bus.interface()->isServiceRegistered(VTMprisService::kServiceName));

        // Nothing starts any more: a shortcut after the exit sequence reports nothing.
        const qsizetype mark = playlistCount(station_);
        // The action is still in the binder and the delegate still exists, so the press does reach
        // the program; shortcuts() shows that it normally causes an s report.
        binder_.actions.at(QStringLiteral("skipShortcut"))();
        QTest::qWait(200);
        QCOMPARE(playlistCount(station_), mark);
    }

public Q_SLOTS:
    // SLOT() in exitSequence() finds this by its text at run time, so the name and parameter types
    // have to stay the same in both places. Changes of other properties are ignored.
    void propertiesChanged(const QString&, const QVariantMap& changed, const QStringList&) {
        if (changed.contains(QStringLiteral("PlaybackStatus")))
            statuses_.append(changed.value(QStringLiteral("PlaybackStatus")).toString());
    }

private:
    // A song plays and no pause, fade or switch is under way (a first song on a busy machine, with
    // the station making its audio, takes a while).
    void waitUntilSettled() {
        // The null checks stand first so that rate() is not called before there is a song and a
        // player. The rate alone is not enough: a pause type or a running fade timer also means
        // that a change is still under way, and a press then would not start from plain playing.
        QTRY_VERIFY_WITH_TIMEOUT(delegate_->center()->playingItem() && delegate_->center()->musicPlayer() &&
                                     delegate_->center()->musicPlayer()->rate() == 1.0f &&
                                     delegate_->center()->pauseType() == VTControlCenter::kPauseTypeNone &&
                                     !delegate_->center()->hasFadeTimer(),
                                 30000);
    }

    VTApp& app_;
    VTTestHome& home_;
    VTFakeStation station_;
    RecordingBinder binder_;
    // Reset in cleanupTestCase(), while the lists below still exist: its callbacks append to them,
    // and members are destroyed in reverse order of declaration.
    std::unique_ptr<VTAppDelegate> delegate_;
    QList<QUrl> opened_;
    QList<VTImageData> icons_;
    QList<bool> regular_;
    QList<int> preferences_;
    QStringList statuses_;
    int afterFirstSongRuns_ = 0;
    // -1 means the work has not run, as distinct from 0, which would mean it ran before any audio
    // was asked for.
    int audioRequestsBeforeWork_ = -1;
};

int main(int argc, char** argv) {
    VTTestHome home; // before any process-wide store exists
    // No function that makes the application is passed, whereas VTDesktopSession::run() passes the
    // plugin's; this test loads no desktop plugin.
    VTApp app(argc, argv, nullptr);
    TestAppDelegate test(app, home);
    return QTest::qExec(&test, argc, argv);
}

#include "test_app_delegate.moc"
