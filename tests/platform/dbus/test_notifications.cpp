/*
 * Drives VTNotificationCenter against a real dunst daemon on the session bus and checks what goes
 * over the wire. One dunst and one dbus-monitor process serve the whole run; the monitor's printed
 * text piles up in one buffer, and a byte offset marks how much of it the cases have consumed. A
 * case builds a center, triggers notices, then cuts the next matching call out of that buffer and
 * reads its arguments and hints as text. Covers handed to the icon setter are collected in a list,
 * apart from the bus. The case that kills the daemon has to run after those that need it.
 */
#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "notify/VTNotificationCenter.h"
#include "platform/dbus/VTFreedesktopNotifications.h"
#include "platform/image/VTImageFormat.h"
#include "playback/VTPlayableItem.h"

#include "VTTestHome.h"
#include "VTTestImages.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The bus name whose owner tells whether the daemon is up, both at the start and after it is
// killed.
const QString kDaemon = QStringLiteral("org.freedesktop.Notifications");

// The title is a QVariant so that a case can pass something other than text, such as the number
// 42.
VTPlayableItemPtr songItem(const QVariant& title, const VTImageData& cover) {
    VTPlayableItemPtr item = VTPlayableItem::initWithDict({{"subtype", ""},
                                                           {"title", title},
                                                           {"artist", "A & B"},
                                                           {"albumtitle", "Album"},
                                                           {"url", "http://127.0.0.1/song.mp3"},
                                                           {"picture", "http://127.0.0.1/mpic/1.jpg"},
                                                           {"like", "0"}});
    // A null cover is not set at all, which leaves the item in the state of a song whose picture
    // has not arrived.
    if (item && !cover.isNull())
        item->setCover(cover);
    return item;
}

VTImageData sampleCover() {
    // Half-transparent red in a format that is not premultiplied, so the red channel stays 255.
    // Each pixel should reach the daemon as the bytes ff 00 00 80, alpha 128 being hex 80. Width
    // and height differ so that swapping them would show.
    QImage cover(8, 4, QImage::Format_ARGB32);
    cover.fill(QColor(255, 0, 0, 128));
    return VTTestImages::encoded(cover);
}

// The backend as the program makes it: covers decoded into pixels.
std::unique_ptr<VTFreedesktopNotifications> backend() {
    return std::make_unique<VTFreedesktopNotifications>(&VTImageFormat::pixels);
}

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // A failed check here fails the whole run at once and names the missing tool, instead of
        // letting each case time out.
        for (const char* tool : {"dunst", "dunstctl", "dbus-monitor"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        // Has to come before the data function, which builds its expected texts with
        // VTLocalized::text.
        VTLocalized::installTranslations();
        QFile config(configDir.filePath(QStringLiteral("dunstrc")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[global]\n    markup = full\n    format = \"%s|%b\"\n");
        // Closing flushes the text to disk; dunst reads the file as soon as it starts.
        config.close();
        dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config.fileName()});
        QVERIFY(dunst.waitForStarted());
        // A started process does not yet own its bus name, so wait for the name before any case
        // sends a notice.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(kDaemon).value(), 10000);
        monitor.start(QStringLiteral("dbus-monitor"),
                      {QStringLiteral("--session"),
                       QStringLiteral("type='method_call',interface='org.freedesktop.Notifications'")});
        QVERIFY(monitor.waitForStarted());
        // The first output shows that the monitor is running and writing. Without this wait an
        // early notice could pass before anyone listens.
        QTRY_VERIFY(!(wire += monitor.readAllStandardOutput()).isEmpty());
    }
    void cleanupTestCase() {
        monitor.kill();
        monitor.waitForFinished();
        dunst.kill();
        dunst.waitForFinished();
    }

    void init() {
        home.reset();
        // The registered defaults of the keys read here.
        VTSettings::shared().registerDefaults({{QStringLiteral("displayAlbumCoverOnDock"), 1},
                                               {QStringLiteral("enableNotification"), 1},
                                               {QStringLiteral("musicQuality"), 64}});
        // Start each case with nothing collected: no icons, and the offset moved past all output
        // read so far, so that nextCall does not return a call of an earlier case.
        icons.clear();
        wire += monitor.readAllStandardOutput();
        seen = wire.size();
    }

    // The song notice: the title as plain text, the body escaped on the wire so that " - <album>"
    // shows as written, the cover as image data, no sound; gone after clearNotifications.
    void songNoticeShownAndCleared() {
        VTNotificationCenter center(backend(), iconSetter());
        center.notifyMusicPlaybackWithItem(songItem("Song <b>", sampleCover()));

        const QString call = nextCall(QStringLiteral("Notify"));
        QVERIFY2(call.contains(QStringLiteral("string \"Song <b>\"")), qPrintable(call));
        QVERIFY2(call.contains(QStringLiteral("string \"A &amp; B - &lt;Album&gt;\"")), qPrintable(call));
        QVERIFY(hint(call, QStringLiteral("suppress-sound")).startsWith(QStringLiteral("boolean true")));
        const QString image = hint(call, QStringLiteral("image-data"));
        QVERIFY2(image.startsWith(QStringLiteral("struct {")), qPrintable(image));
        const QStringList fields = image.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList head;
        for (int i = 1; i <= 6 && i < fields.size(); ++i)
            head.append(fields[i].trimmed());
        // width, height, rowstride, alpha, bits per sample, channels; then RGBA bytes.
        QCOMPARE(head, (QStringList{"int32 8", "int32 4", "int32 32", "boolean true", "int32 8", "int32 4"}));
        QVERIFY(image.contains(QStringLiteral("ff 00 00 80")));
        // Polled, since the daemon may show the notice a little after the monitor has printed the
        // call.
        QTRY_COMPARE(dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed(),
                     QStringLiteral("1"));

        QCOMPARE(icons.size(), 1);
        QCOMPARE(icons.first().size(), QSize(8, 4));

        center.clearNotifications();
        const QString close = nextCall(QStringLiteral("CloseNotification"));
        QVERIFY(close.contains(QStringLiteral("uint32 ")));
        QTRY_COMPARE(dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed(),
                     QStringLiteral("0"));
        // dunst keeps closed notices in its history, so the body as the daemon stored it can still
        // be read after the close.
        const QString history = dunstctl({QStringLiteral("history")});
        QVERIFY2(history.contains(QStringLiteral("\"A &amp; B - &lt;Album&gt;\"")), qPrintable(history));
    }

    void otherNotices_data() {
        // The kind picks the call made in the test; the other two columns are the summary and body
        // expected on the wire.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::newRow("song without text title") << "untitled" << QString() << "A &amp; B - &lt;Album&gt;";
        // A picture whose header reads as PNG but whose data does not decode: the notice goes out
        // without an image.
        QTest::newRow("song with a damaged cover")
            << "damaged" << QStringLiteral("Broken") << "A &amp; B - &lt;Album&gt;";
        QTest::newRow("bit rate 192")
            << "bitrate" << VTLocalized::text("BITRATE_CHANGED")
            << VTLocalized::text("BITRATE_CHANGED_TO_VALUE") + QStringLiteral("192 kbps");
        // The link goes in with a bare "&" and is expected back as "&amp;", because the body is
        // markup.
        QTest::newRow("copied link") << "link" << VTLocalized::text("SHARE_LINK_TITLE")
                                     << "https://s.example.org/a?b=1&amp;c=2";
        QTest::newRow("login lost") << "login lost" << VTLocalized::text("LOGIN_LOST")
                                    << VTLocalized::text("LOGIN_LOST_DETAIL");
        QTest::newRow("songs that cannot be played")
            << "playback failing" << VTLocalized::text("PLAYBACK_FAILING")
            << VTLocalized::text("PLAYBACK_FAILING_DETAIL");
    }
    void otherNotices() {
        QFETCH(QString, kind);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        // Differs from the default of 64 registered in init, so the bit rate row passes only if
        // the stored value is used.
        VTSettings::shared().setValue(QStringLiteral("musicQuality"), 192);
        VTNotificationCenter center(backend(), iconSetter());
        if (kind == QLatin1String("untitled"))
            center.notifyMusicPlaybackWithItem(songItem(42, VTImageData()));
        else if (kind == QLatin1String("damaged"))
            center.notifyMusicPlaybackWithItem(songItem(
                "Broken", VTImageData::fromEncoded(QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(64, 'x'))));
        else if (kind == QLatin1String("bitrate"))
            center.notifyBitrate();
        else if (kind == QLatin1String("login lost"))
            center.notifyLoginLost();
        else if (kind == QLatin1String("playback failing"))
            center.notifyPlaybackFailing();
        else
            center.copylinkNotificationWithURLStr(QStringLiteral("https://s.example.org/a?b=1&c=2"));
        const QString call = nextCall(QStringLiteral("Notify"));
        const QStringList strings = stringArguments(call);
        // Notify carries four top-level strings: application name, icon, summary and body. The
        // replaced id between the first two is a uint32 and is not counted, which puts the summary
        // at 2 and the body at 3. The size is checked before indexing.
        QVERIFY2(strings.size() >= 4, qPrintable(call));
        QCOMPARE(strings[2], summary);
        QCOMPARE(strings[3], body);
        // None of these rows has a cover that decodes, so the hint must be absent; hint returns an
        // empty string for a missing key.
        QVERIFY(hint(call, QStringLiteral("image-data")).isEmpty());
        QVERIFY(hint(call, QStringLiteral("suppress-sound")).startsWith(QStringLiteral("boolean true")));
        center.clearNotifications();
    }

    // Notices off: nothing reaches the daemon, and the icon still follows the song.
    void noticesOffIconStillFollows() {
        VTSettings::shared().setValue(QStringLiteral("enableNotification"), 0);
        VTNotificationCenter center(backend(), iconSetter());
        center.notifyMusicPlaybackWithItem(songItem("Off", sampleCover()));
        center.notifyBitrate();
        center.copylinkNotificationWithURLStr(QStringLiteral("https://s.example.org/x"));
        // Only the song call sets an icon; the bit rate and link calls must not add one.
        QCOMPARE(icons.size(), 1);
        QCOMPARE(icons.first().size(), QSize(8, 4));
        // A marker notice afterwards: it must be the first call the daemon sees.
        VTSettings::shared().setValue(QStringLiteral("enableNotification"), 1);
        center.copylinkNotificationWithURLStr(QStringLiteral("marker"));
        // nextCall returns the earliest Notify since init, so a notice sent while the setting was
        // off would turn up here in place of "marker". With value(3) a missing call yields an
        // empty string and a failed comparison, not a crash.
        QCOMPARE(stringArguments(nextCall(QStringLiteral("Notify"))).value(3), QStringLiteral("marker"));
        center.clearNotifications();
    }

    // "displayAlbumCoverOnDock" is read once, at construction.
    void dockSettingReadAtConstruction() {
        VTSettings::shared().setValue(QStringLiteral("displayAlbumCoverOnDock"), 0);
        VTSettings::shared().setValue(QStringLiteral("enableNotification"), 0);
        // Built while the setting is 0. Turning it to 1 before the song is announced must change
        // nothing for this center. Neither center here has a backend, and notices are off, so only
        // the icon is at work.
        VTNotificationCenter off(nullptr, iconSetter());
        VTSettings::shared().setValue(QStringLiteral("displayAlbumCoverOnDock"), 1);
        off.notifyMusicPlaybackWithItem(songItem("T", sampleCover()));
        QVERIFY(icons.isEmpty());

        VTNotificationCenter on(nullptr, iconSetter());
        // No cover yet: the application's own icon.
        on.notifyMusicPlaybackWithItem(songItem("T", VTImageData()));
        QCOMPARE(icons.size(), 1);
        QVERIFY(icons.first().isNull());
    }

    // Last: with the daemon gone every call is silent and the exit does not hang.
    void noDaemonIsSilent() {
        dunst.kill();
        dunst.waitForFinished();
        // Wait until the bus has dropped the name; until then the calls could still be addressed
        // to the dying daemon.
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kDaemon).value());
        VTNotificationCenter center(backend(), iconSetter());
        center.notifyMusicPlaybackWithItem(songItem("Nobody", sampleCover()));
        center.notifyBitrate();
        // Only the clearing is timed: it must return within 3 seconds though nobody is there to
        // answer.
        QElapsedTimer timer;
        timer.start();
        center.clearNotifications();
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(icons.size(), 1);
    }

private:
    // The returned function captures this object and appends each cover it is given, null ones
    // included, so icons.size() counts the calls.
    VTNotificationCenter::IconSetter iconSetter() {
        return [this](const VTImageData& cover) { icons.append(cover); };
    }

    // The next call of `member` the daemon received since the case began (its dbus-monitor block).
    QString nextCall(const QString& member) {
        // Starting from the unread offset, waits up to 5 seconds for the member name, then returns
        // the text from there to the next call's header. An empty string means that no such call
        // came. Calls of other members found before it are skipped for good, so ask for calls in
        // the order they are sent.
        const QString marker = QStringLiteral("member=") + member;
        qsizetype at = -1;
        const bool found = QTest::qWaitFor(
            [&] {
                wire += monitor.readAllStandardOutput();
                // Searches again from the offset, not just in the new bytes, so a name split
                // between two reads is still found.
                at = wire.indexOf(marker.toUtf8(), seen);
                return at >= 0;
            },
            5000);
        if (!found)
            return {};
        // dbus-monitor writes a message in one go; give the rest of it a moment to arrive.
        QTest::qWait(100);
        wire += monitor.readAllStandardOutput();
        qsizetype end = wire.indexOf("\nmethod call", at);
        // No later call has been printed yet, so the block runs to the end of the buffer.
        if (end < 0)
            end = wire.size();
        // The next search begins after this block. Offsets count bytes, which is why the block is
        // cut before it is decoded as UTF-8.
        seen = end;
        return QString::fromUtf8(wire.mid(at, end - at));
    }

    // The top-level string arguments of a call, in order.
    static QStringList stringArguments(const QString& call) {
        QStringList strings;
        for (const QString& line : call.split(QLatin1Char('\n'))) {
            // Exactly three spaces of indent mark a top-level argument; strings inside the actions
            // or hints are indented deeper and do not match.
            if (line.startsWith(QStringLiteral("   string \""))) {
                // Three spaces and the eight characters of the word, space and opening quote make
                // 11; the chop drops the closing quote. A line holding "marker" in quotes thus
                // gives marker. This works for arguments that fit on one line.
                QString text = line.mid(11);
                text.chop(1);
                strings.append(text);
            }
        }
        return strings;
    }

    // The text of one hint's variant, from "variant" up to its dict entry's end.
    static QString hint(const QString& call, const QString& name) {
        const qsizetype key = call.indexOf(QStringLiteral("string \"%1\"").arg(name));
        if (key < 0)
            return {};
        const qsizetype variant = call.indexOf(QStringLiteral("variant"), key);
        // The closing bracket of a dict entry stands at six spaces, while anything nested in the
        // value is indented deeper, so a whole image struct is kept. For the sound hint the result
        // is "boolean true".
        const qsizetype end = call.indexOf(QStringLiteral("\n      )"), variant);
        return call.mid(variant + 7, end - variant - 7).trimmed();
    }

    static QString dunstctl(const QStringList& args) {
        QProcess process;
        process.start(QStringLiteral("dunstctl"), args);
        // Blocks until the tool ends or 5 seconds pass. Callers that wait for a state run it again
        // through QTRY_COMPARE.
        process.waitForFinished(5000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    VTTestHome home;
    // Declared before the dunst process, so the directory with its configuration is removed only
    // after the process object is gone.
    QTemporaryDir configDir;
    QProcess dunst;
    QProcess monitor;
    // All output of dbus-monitor since the start; it is only appended to, which keeps earlier
    // offsets valid.
    QByteArray wire;
    // Byte offset into the buffer above; what lies before it has been consumed or belongs to an
    // earlier case.
    qsizetype seen = 0;
    QList<VTImageData> icons;
};

// A core application is enough: D-Bus and the child processes need an event loop, and QImage works
// without a display.
QTEST_GUILESS_MAIN(TestNotifications)
#include "test_notifications.moc"
