// The vantle executable end to end, headless, against a local station: start-up, playing, the
// reports of skip, like and end, MPRIS, links handed over by a second start, the exit on SIGTERM,
// and the configuration's failures. Runs inside a private session bus (playerctl is the MPRIS
// client); each case has a fresh home.

#include "VTFakeStation.h"
#include "VTRefusedSongWrites.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include "base/VTSettings.h"
#include "platform/secret/VTSecretServiceKeyStore.h"
#include "record/VTPlayRecordHandler.h"
#include "service/VTCookieCipher.h"
#include "service/VTCookieStore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <csignal>

namespace {
const QList<VTFakeStation::Song> kSongs = {
    {QStringLiteral("1001"), QStringLiteral("a1b2"), QStringLiteral("Song A"), QStringLiteral("Artist A"),
     QStringLiteral("Album A"), 30.0},
    {QStringLiteral("1002"), QStringLiteral("c3d4"), QStringLiteral("Song B"), QStringLiteral("Artist B"),
     QStringLiteral("Album B"), 30.0},
    // Just above the five seconds below which a song never counts as ended.
    {QStringLiteral("1003"), QStringLiteral("e5f6"), QStringLiteral("Song C"), QStringLiteral("Artist C"),
     QStringLiteral("Album C"), 5.6},
    {QStringLiteral("1004"), QStringLiteral("g7h8"), QStringLiteral("Song D"), QStringLiteral("Artist D"),
     QStringLiteral("Album D"), 30.0},
};

QString playerctl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("playerctl"),
                  QStringList{QStringLiteral("-p"), QStringLiteral("vantle")} + arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The sids the play record database holds, as another process reads them.
QStringList storedSongs(const QString& database) {
    QStringList sids;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT sid FROM Song ORDER BY sid", -1, &select, nullptr) == SQLITE_OK) {
            while (sqlite3_step(select) == SQLITE_ROW)
                sids.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))));
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return sids;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits for a playlist request whose "start" cookie is `start`.
bool waitForStartCookie(const VTFakeStation& station, const QString& start, int timeoutMs,
                        VTRecordedRequest* found = nullptr) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const VTRecordedRequest& request : station.playlistRequests())
            if (request.cookie(QStringLiteral("start")) == start) {
                if (found)
                    *found = request;
                return true;
            }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return false;
}

// A keyring daemon of the test's home with its login keyring unlocked, on the test's bus.
class Keyring {
public:
    bool start() {
        process_.setProgram(QStringLiteral("gnome-keyring-daemon"));
        process_.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                               QStringLiteral("--components=secrets")});
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start();
        if (!process_.waitForStarted(30000))
            return false;
        process_.write("test password");
        process_.closeWriteChannel();
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.secrets")))
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        return false;
    }
    ~Keyring() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(30000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

QString songLine(const VTFakeStation::Song& song) {
    return QStringLiteral("Playing: %1 - %2 <%3>").arg(song.title, song.artist, song.album);
}

// A notification daemon on the test's bus that keeps the size of each cover it is sent (the real
// daemons need a display; this one only has to read the call).
class CoverRecordingDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<QSize> covers; // one entry per Notify; empty size: no image
public Q_SLOTS:
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList&,
                const QVariantMap& hints, int) {
        QSize size;
        if (hints.contains(QStringLiteral("image-data"))) {
            const QDBusArgument image = hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
            int width = 0, height = 0;
            image.beginStructure();
            image >> width >> height;
            image.endStructure();
            size = QSize(width, height);
        }
        covers.append(size);
        return uint(covers.size());
    }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = version = specVersion = QStringLiteral("test");
        return QStringLiteral("recorder");
    }
};

} // namespace

class TestVantleRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QFile::exists(VTVantleProcess::executable()), "VANTLE_EXE names the vantle executable");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(),
                 "playerctl is installed");
    }

    void init() { home.reset(); }

    // One run through the typical life: the first playlist, a skip, a like, a song that ends, and
    // SIGTERM, with MPRIS following the songs and the play record trimmed at exit.
    void playsReportsAndStops() {
        VTSettings::shared().setValue(QStringLiteral("versionsLimit"), 1);
        VTSettings::shared().sync();
        VTFakeStation station(kSongs);
        VTVantleProcess vantle;
        QVERIFY(vantle.start(
            {QStringLiteral("--headless"), QStringLiteral("--config"), station.writeConfig(home.path())}));

        VTRecordedRequest first;
        QVERIFY2(station.waitForPlaylistRequest(QStringLiteral("n"), {}, 15000, &first),
                 qPrintable(vantle.standardOutput()));
        const QUrlQuery query = first.query();
        QCOMPARE(query.queryItemValue(QStringLiteral("channel")), QStringLiteral("1"));
        QCOMPARE(query.queryItemValue(QStringLiteral("kbps")), QStringLiteral("64"));
        QCOMPARE(query.queryItemValue(QStringLiteral("from")), QStringLiteral("mainsite"));
        QCOMPARE(query.queryItemValue(QStringLiteral("sid")), QString());
        QCOMPARE(query.queryItemValue(QStringLiteral("h")), QString());

        QVERIFY2(!vantle.waitForLine(songLine(kSongs[0]), 15000).isNull(),
                 qPrintable(vantle.standardOutput()));
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
                                  QStringLiteral("Song A"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), 5000);

        // The next-track key skips.
        playerctl({QStringLiteral("next")});
        QVERIFY(station.waitForPlaylistRequest(QStringLiteral("s"), QStringLiteral("1001"), 5000));
        QVERIFY(!vantle.waitForLine(songLine(kSongs[1]), 10000).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
                                  QStringLiteral("Song B"), 5000);

        // The previous-track key likes the song instead of going back.
        playerctl({QStringLiteral("previous")});
        QVERIFY(station.waitForPlaylistRequest(QStringLiteral("r"), QStringLiteral("1002"), 5000));
        QTest::qWait(300);
        QVERIFY(vantle.linesContaining(songLine(kSongs[0])).size() == 1);

        // A song that plays to its end is reported with "e", and the next one follows.
        playerctl({QStringLiteral("next")});
        QVERIFY(station.waitForPlaylistRequest(QStringLiteral("s"), QStringLiteral("1002"), 5000));
        QVERIFY(!vantle.waitForLine(songLine(kSongs[2]), 10000).isNull());
        QVERIFY2(
            station.waitForPlaylistRequest(QStringLiteral("e"), QStringLiteral("1003"), 15000),
            qPrintable(vantle.standardOutput() + readFile(home.dataFolder() + QStringLiteral("/error.log"))));
        QVERIFY(!vantle.waitForLine(songLine(kSongs[3]), 10000).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}),
                                  QStringLiteral("Song D"), 5000);
        const QString recordFile = home.dataFolder() + QStringLiteral("/record.vtsid");
        QTRY_COMPARE_WITH_TIMEOUT(readFile(recordFile), QByteArray("1004"), 5000);

        // SIGTERM runs the exit sequence: the history is trimmed and the store saved.
        QCOMPARE(vantle.terminate(), 0);
        VTPlayRecordHandler store(home.dataFolder());
        QVERIFY(store.isBackedByFile());
        const QList<VTRecordVersion> versions = store.otherVersions();
        QCOMPARE(versions.size(), 2); // three starts replaced the file; versionsLimit 1 keeps 2
        QCOMPARE(versions.first().content, QByteArray("1003"));
        const std::optional<QList<VTSong>> songs = store.allSongs();
        QVERIFY(songs);
        QCOMPARE(songs->size(), 4);
        QCOMPARE(readFile(recordFile), QByteArray("1004"));
    }

    // A second start hands its link to the running one and ends with 0; the running one plays it.
    void forwardedLinkReachesTheRunningInstance() {
        VTFakeStation station(kSongs);
        const QString config = station.writeConfig(home.path());
        VTVantleProcess vantle;
        QVERIFY(vantle.start({QStringLiteral("--headless"), QStringLiteral("--config"), config}));
        QVERIFY2(!vantle.waitForLine(songLine(kSongs[0]), 15000).isNull(),
                 qPrintable(vantle.standardOutput()));

        VTVantleProcess second;
        QVERIFY(second.start({QStringLiteral("vantle://song?key=1234567gabcd")}));
        QCOMPARE(second.waitForExit(10000), 0);
        QVERIFY(!second.standardOutput().contains(QStringLiteral("Playing:")));

        // The start attribute with the current channel appended travels as the "start" cookie.
        VTRecordedRequest request;
        QVERIFY(waitForStartCookie(station, QStringLiteral("1234567gabcdg1"), 5000, &request));
        QCOMPARE(request.query().queryItemValue(QStringLiteral("type")), QStringLiteral("n"));
        // The start song (the answer's first) replaces the playing one after its fade-out.
        QTRY_COMPARE_WITH_TIMEOUT(vantle.linesContaining(songLine(kSongs[0])).size(), 2, 10000);

        // A start without a link only finds the running program.
        VTVantleProcess third;
        QVERIFY(third.start({QStringLiteral("--headless")}));
        QCOMPARE(third.waitForExit(10000), 0);

        QCOMPARE(vantle.terminate(), 0);
    }

    // The link that launches the program is played by the start-up.
    void launchLinkIsPlayed() {
        VTFakeStation station(kSongs);
        VTVantleProcess vantle;
        QVERIFY(vantle.start({QStringLiteral("--headless"), QStringLiteral("--config"),
                              station.writeConfig(home.path()),
                              QStringLiteral("vantle://song?key=7654321gwxyzg55")}));
        VTRecordedRequest request;
        QVERIFY2(waitForStartCookie(station, QStringLiteral("7654321gwxyzg1"), 15000, &request),
                 qPrintable(vantle.standardOutput()));
        QCOMPARE(request.query().queryItemValue(QStringLiteral("type")), QStringLiteral("n"));
        QVERIFY(!vantle.waitForLine(songLine(kSongs[0]), 15000).isNull());
        // Ctrl-C ends it like SIGTERM: through the exit sequence, with status 0 (not killed).
        QCOMPARE(vantle.terminate(10000, SIGINT), 0);
    }

    // What the run command shows at start, and what it never shows; the desktop entry that makes
    // it the handler of vantle links. The terminal keeps to what a listener reads: the diagnostic
    // lines go to the log file, and --verbose prints them (and the hosts) as well.
    void startLinesAndRegistration_data() {
        QTest::addColumn<bool>("verbose");
        QTest::newRow("songs and errors only") << false;
        QTest::newRow("--verbose") << true;
    }
    void startLinesAndRegistration() {
        QFETCH(bool, verbose);
        VTFakeStation station(kSongs);
        VTVantleProcess vantle;
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--config"),
                              station.writeConfig(home.path())};
        if (verbose)
            arguments.append(QStringLiteral("--verbose"));
        QVERIFY(vantle.start(arguments));
        QVERIFY(!vantle.waitForLine(songLine(kSongs[0]), 15000).isNull());

        const QStringList lines = vantle.standardOutput().split(QLatin1Char('\n'));
        QVERIFY(lines.value(0).startsWith(QStringLiteral("Vantle ")));
        QCOMPARE(lines.contains(QStringLiteral("Data folder: ") + home.dataFolder()), verbose);
        QCOMPARE(lines.contains(QStringLiteral("Host webBase: ") + station.baseUrl()), verbose);
        QCOMPARE(lines.contains(QStringLiteral("Host noticeBase: ") + station.baseUrl()), verbose);
        const QString log = home.dataFolder() + QStringLiteral("/error.log");
        for (const QByteArray& diagnostic :
             {QByteArrayLiteral("observeValue(forKeyPath:of:change:context:) :: "),
              QByteArrayLiteral("player volume : ")}) {
            QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(diagnostic), 10000);
            QCOMPARE(vantle.standardOutput().toUtf8().contains(diagnostic), verbose);
        }
        // Not logged in: the restore finds no account, which is no error of the listener's.
        if (!verbose)
            QVERIFY(!vantle.standardOutput().contains(QStringLiteral("handleConnectionResponse")));

        // The registration does not depend on what is printed: one row looks at it.
        if (!verbose) {
            const QString applications =
                home.path() + QStringLiteral("/.local/share/applications/vantle.desktop");
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(applications), 5000);
            const QString entry = QString::fromUtf8(readFile(applications));
            QVERIFY2(entry.contains(QStringLiteral("\nExec=") + VTVantleProcess::executable() +
                                    QStringLiteral(" %u")),
                     qPrintable(entry));
            QVERIFY(entry.contains(QStringLiteral("MimeType=x-scheme-handler/vantle;")));
            if (!QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
                QTRY_VERIFY_WITH_TIMEOUT(readFile(home.path() + QStringLiteral("/.config/mimeapps.list"))
                                             .contains("x-scheme-handler/vantle=vantle.desktop"),
                                         10000);
        }

        QCOMPARE(vantle.terminate(), 0);
        const QByteArray key(VTFakeStation::kShareKey);
        QVERIFY(!vantle.standardOutput().toUtf8().contains(key));
        QVERIFY(!vantle.standardError().toUtf8().contains(key));
        QVERIFY(!readFile(home.dataFolder() + QStringLiteral("/error.log")).contains(key));
    }

    // A service that refuses every playlist: after the fifth try the panel's error line shows, in
    // words (the program's own translations are part of it), and nothing plays.
    void networkErrorIsShown() {
        VTFakeStation station(kSongs);
        station.server().setHandler(VTFakeStation::playlistPath(), [](const VTRecordedRequest&) {
            return VTScriptedAnswer::json("{\"r\":1}");
        });
        VTVantleProcess vantle;
        QVERIFY(vantle.start(
            {QStringLiteral("--headless"), QStringLiteral("--config"), station.writeConfig(home.path())}));
        const QString line = vantle.waitForLine(QStringLiteral("Error: "), 15000);
        QVERIFY2(!line.isNull(), qPrintable(vantle.standardOutput()));
        QVERIFY2(!line.contains(QStringLiteral("NETWORK_ERROR")), qPrintable(line));
        QCOMPARE(station.playlistRequests().size(), 5);
        QVERIFY(vantle.linesContaining(QStringLiteral("Playing:")).isEmpty());
        QCOMPARE(vantle.terminate(), 0);
    }

    // A play record that cannot be written (as on a full disk) shows an error line; once writing
    // works again the songs played meanwhile are saved without another song starting, so a kill
    // afterwards loses none of them.
    void unsavedRecordIsShownAndSavedLater() {
        VTFakeStation station(kSongs);
        VTVantleProcess vantle;
        QVERIFY(vantle.start(
            {QStringLiteral("--headless"), QStringLiteral("--config"), station.writeConfig(home.path())}));
        QVERIFY2(!vantle.waitForLine(songLine(kSongs[0]), 15000).isNull(),
                 qPrintable(vantle.standardOutput()));
        const QString database = home.dataFolder() + QStringLiteral("/vtdata.db");
        QTRY_VERIFY_WITH_TIMEOUT(storedSongs(database).contains(QStringLiteral("1001")), 5000);
        {
            VTRefusedSongWrites refused(database);
            QVERIFY(refused.isActive());
            playerctl({QStringLiteral("next")});
            QVERIFY(!vantle.waitForLine(songLine(kSongs[1]), 10000).isNull());
            const QString line = vantle.waitForLine(QStringLiteral("Error: "), 10000);
            QVERIFY2(!line.isNull(), qPrintable(vantle.standardOutput()));
            QVERIFY2(line.contains(QStringLiteral("The play record cannot be saved")), qPrintable(line));
        }
        // The retry comes within its interval (10 s), with no song starting meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(storedSongs(database).contains(QStringLiteral("1002")), 25000);
        QCOMPARE(vantle.linesContaining(QStringLiteral("Playing:")).size(), 2);
        QCOMPARE(vantle.terminate(10000, SIGKILL), -1);
        QCOMPARE(storedSongs(database), (QStringList{QStringLiteral("1001"), QStringLiteral("1002")}));
    }

    // Without a display (and without --headless) the program runs headless instead of aborting;
    // without a session bus it plays all the same (no media keys, no notices).
    void withoutDisplayRunsHeadless_data() {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus") << false;
    }

    void withoutDisplayRunsHeadless() {
        QFETCH(bool, withBus);
        VTFakeStation station(kSongs);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!withBus)
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        VTVantleProcess vantle;
        vantle.setEnvironment(environment);
        QVERIFY(vantle.start({QStringLiteral("--config"), station.writeConfig(home.path())}));
        QVERIFY2(!vantle.waitForLine(songLine(kSongs[0]), 15000).isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        QVERIFY(
            vantle.standardOutput().section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("(headless)")));
        QCOMPARE(vantle.terminate(), 0);
    }

    // A headless process maps none of the desktop's libraries (they are the desktop plugin's; the
    // display probe opens the X client library only when there is a display to ask), nor
    // Qt Gui and what it pulls in (covers stay encoded; no notification daemon here asks for one),
    // nor OpenSSL before a share needs it.
    void headlessMapsNoDesktopLibraries_data() {
        QTest::addColumn<bool>("asked");
        QTest::newRow("--headless") << true;
        QTest::newRow("no display") << false;
    }

    void headlessMapsNoDesktopLibraries() {
        QFETCH(bool, asked);
        VTFakeStation station(kSongs);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!asked) {
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        }
        VTVantleProcess vantle;
        vantle.setEnvironment(environment);
        QStringList arguments{QStringLiteral("--config"), station.writeConfig(home.path())};
        if (asked)
            arguments.prepend(QStringLiteral("--headless"));
        QVERIFY(vantle.start(arguments));
        QVERIFY2(!vantle.waitForLine(songLine(kSongs[0]), 15000).isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        QFile mapsFile(QStringLiteral("/proc/%1/maps").arg(vantle.pid()));
        QVERIFY(mapsFile.open(QIODevice::ReadOnly));
        const QByteArray maps = mapsFile.readAll();
        QVERIFY(maps.contains("/libQt6Core.so")); // the file lists the libraries
        // Nor, with no cookie file, the keyring's client library (what it needs besides, libgcrypt
        // among them, the D-Bus library's libsystemd brings anyway).
        for (const char* library : {"/vantle-desktop.so", "/libQt6Widgets.so", "/libQt6Svg.so", "/libxcb.so",
                                    "/libxcb-keysyms.so", "/libcrypto.so", "/libsecret-1.so", "/libQt6Gui.so",
                                    "/libGLdispatch.so", "/libfontconfig.so", "/libfreetype.so"})
            QVERIFY2(!maps.contains(library), library);
        QVERIFY(!vantle.standardError().contains(QStringLiteral("desktop plugin")));
        QCOMPARE(vantle.terminate(), 0);
    }

    // With a notification daemon the song's notice carries its cover as pixels: the process loads
    // the image plugin (and Qt Gui) for it then.
    void headlessCoverReachesNotificationDaemon() {
        CoverRecordingDaemon daemon;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &daemon,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        VTFakeStation station(kSongs);
        VTVantleProcess vantle;
        QVERIFY(vantle.start(
            {QStringLiteral("--headless"), QStringLiteral("--config"), station.writeConfig(home.path())}));
        QVERIFY2(!vantle.waitForLine(songLine(kSongs[0]), 15000).isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        QTRY_VERIFY_WITH_TIMEOUT(!daemon.covers.isEmpty(), 15000);
        QCOMPARE(daemon.covers.first(), QSize(64, 64));
        QFile mapsFile(QStringLiteral("/proc/%1/maps").arg(vantle.pid()));
        QVERIFY(mapsFile.open(QIODevice::ReadOnly));
        QVERIFY(mapsFile.readAll().contains("/vantle-image.so"));
        QVERIFY2(!vantle.standardError().contains(QStringLiteral("image plugin")),
                 qPrintable(vantle.standardError()));
        QCOMPARE(vantle.terminate(), 0);
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    // A stored login sealed under a key in a running keyring: the keyring's library is loaded, the
    // file opened, and its cookie sent with the first playlist request.
    void sealedLoginLoadsTheKeyring() {
        Keyring keyring;
        QVERIFY2(keyring.start(), "gnome-keyring-daemon cannot run");
        VTFakeStation station(kSongs);
        {
            VTCookieStore stored;
            stored.setStorageFile(home.dataFolder() + QStringLiteral("/cookies.json"));
            stored.setKeyStore(std::make_shared<VTSecretServiceKeyStore>(std::chrono::seconds(60)));
            QNetworkCookie cookie("bid", "sealedbrowserid");
            cookie.setDomain(QUrl(station.baseUrl()).host());
            cookie.setPath(QStringLiteral("/"));
            cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
            stored.setCookie(cookie);
        }
        QVERIFY(VTCookieCipher::isSealed(readFile(home.dataFolder() + QStringLiteral("/cookies.json"))));

        VTVantleProcess vantle;
        QVERIFY(vantle.start(
            {QStringLiteral("--headless"), QStringLiteral("--config"), station.writeConfig(home.path())}));
        QVERIFY2(!vantle.waitForLine(songLine(kSongs[0]), 15000).isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        const QList<VTRecordedRequest> requests = station.playlistRequests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first().cookie(QStringLiteral("bid")), QStringLiteral("sealedbrowserid"));
        QFile mapsFile(QStringLiteral("/proc/%1/maps").arg(vantle.pid()));
        QVERIFY(mapsFile.open(QIODevice::ReadOnly));
        QVERIFY(mapsFile.readAll().contains("/libsecret-1.so"));
        QVERIFY2(!vantle.standardError().contains(QStringLiteral("VTCookieStore")),
                 qPrintable(vantle.standardError()));
        QCOMPARE(vantle.terminate(), 0);
    }

    void badConfigurationEndsWithTwo_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("throughEnvironment");
        QTest::addColumn<QString>("named");
        QTest::newRow("unknown key") << QByteArray("{\"webbase\": \"http://127.0.0.1:1\"}") << false
                                     << QStringLiteral("webbase");
        QTest::newRow("not a web address")
            << QByteArray("{\"webBase\": \"ftp://example.org\"}") << false << QStringLiteral("webBase");
        QTest::newRow("a path after the host") << QByteArray("{\"imageBase\": \"http://example.org/x\"}")
                                               << false << QStringLiteral("imageBase");
        QTest::newRow("not JSON") << QByteArray("{webBase") << false
                                  << QStringLiteral("vantle-test-config.json");
        QTest::newRow("through VANTLE_CONFIG")
            << QByteArray("{\"noticeBase\": 3}") << true << QStringLiteral("noticeBase");
    }

    void badConfigurationEndsWithTwo() {
        QFETCH(QByteArray, content);
        QFETCH(bool, throughEnvironment);
        QFETCH(QString, named);
        const QString path = home.path() + QStringLiteral("/vantle-test-config.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        VTVantleProcess vantle;
        QStringList arguments{QStringLiteral("--headless")};
        if (throughEnvironment) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("VANTLE_CONFIG"), path);
            vantle.setEnvironment(environment);
        } else {
            arguments << QStringLiteral("--config") << path;
        }
        QVERIFY(vantle.start(arguments));
        QCOMPARE(vantle.waitForExit(10000), 2);
        QVERIFY2(vantle.standardError().contains(named), qPrintable(vantle.standardError()));
        QVERIFY(!vantle.standardOutput().contains(QStringLiteral("Playing:")));
    }

    void missingConfigurationFileEndsWithTwo() {
        VTVantleProcess vantle;
        const QString path = home.path() + QStringLiteral("/absent.json");
        QVERIFY(vantle.start({QStringLiteral("--headless"), QStringLiteral("--config"), path}));
        QCOMPARE(vantle.waitForExit(10000), 2);
        QVERIFY(vantle.standardError().contains(path));
    }

private:
    VTTestHome home;
};

QTEST_GUILESS_MAIN(TestVantleRun)
#include "test_vantle_run.moc"
