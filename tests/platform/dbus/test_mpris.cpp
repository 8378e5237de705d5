/*
 * Drives a VTMprisService over a real session bus and checks both directions: what commands from
 * outside do to its delegate, and what the service announces when a test changes its state. Each
 * test starts with a fresh delegate, service, client connection and listener from init(). Commands
 * arrive through playerctl or the client connection, and outcomes are read from the delegate's
 * records, from property replies or from the listener's events. The service answers in the test's
 * own thread, so outside calls are made in ways that keep the event loop running.
 */
#include "platform/dbus/VTMprisService.h"
#include "playback/VTPanelWindowDelegate.h"

#include "VTTestHome.h"

#include <algorithm>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// The operations are kept in call order and compared as a whole list, so an unexpected extra one
// fails a test just as a missing one does.
class RecordingDelegate : public VTPanelWindowDelegate {
public:
    void playOrPause() override { ops.append(QStringLiteral("playOrPause")); }
    void skip() override { ops.append(QStringLiteral("skip")); }
    void rateOrUnrate() override { ops.append(QStringLiteral("rateOrUnrate")); }
    void ban() override { ops.append(QStringLiteral("ban")); }
    void volumeChange(float volume) override {
        ops.append(QStringLiteral("volumeChange"));
        volumes.append(volume);
    }
    bool channelChangedTo(const QString&) override { return true; }
    void exitedSpecialMode() override {}
    void share(int) override {}
    QStringList ops;
    QList<float> volumes;
};

} // namespace

// What another program on the bus sees: PropertiesChanged of the player and the bus's name changes,
// in the order they arrive.
class BusListener : public QObject {
    Q_OBJECT
public:
    explicit BusListener(QDBusConnection bus) : bus_(bus) {
        // The empty service name accepts the signal from any sender. Qt matches the SLOT parameter
        // types against the signal's signature, so a slot's types cannot be changed on their own.
        bus_.connect(QString(), VTMprisService::kObjectPath,
                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                     this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                     SLOT(nameOwnerChanged(QString, QString, QString)));
    }
    // A "properties" event fills interface and changed, a "name" event fills name and newOwner. An
    // empty newOwner means that the name has left the bus.
    struct Event {
        QString kind; // "properties" or "name"
        QString interface;
        QVariantMap changed;
        QString name;
        QString newOwner;
    };
    QList<Event> events;
    // Gives the map of the newest property signal alone, not a merge of them all, and an empty map
    // before the first. A key sent earlier is missing once a later signal leaves it out.
    QVariantMap lastChange() const {
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (it->kind == QLatin1String("properties"))
                return it->changed;
        return {};
    }
public Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        events.append({QStringLiteral("properties"), interface, changed, {}, {}});
    }
    void nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
        // Other programs joining or leaving the bus cause this signal too, playerctl included, so
        // their names are dropped to keep events about the player.
        if (name == VTMprisService::kServiceName)
            events.append({QStringLiteral("name"), {}, {}, name, newOwner});
    }

private:
    QDBusConnection bus_;
};

class TestMpris : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus (dbus-run-session)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(), "needs playerctl");
    }

    void init() {
        // The service is given a bare pointer, so the delegate is made first and replaced only
        // here, after cleanup() has destroyed the service.
        delegate = std::make_unique<RecordingDelegate>();
        service = std::make_unique<VTMprisService>(delegate.get());
        QVERIFY(service->registerService());
        service->startListening();
        // A connection of its own, apart from sessionBus(), so that calls and signals pass through
        // the bus as they would for another program.
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client")));
        QVERIFY(client->isConnected());
        listener = std::make_unique<BusListener>(*client);
    }
    void cleanup() {
        // The listener and the client each hold a reference to the connection, which closes only
        // when the last one is gone, so both go before the name is dropped. The next init() can
        // then open a new connection as "client".
        listener.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        service.reset();
    }

    void keysReachTheController_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QStringList>("ops");
        // The delegate has just one toggle, so play and pause depend on the current state: play
        // while paused gives playOrPause, but play while playing must give nothing, since the
        // toggle would pause.
        QTest::newRow("play-pause") << "play-pause" << true << QStringList{"playOrPause"};
        QTest::newRow("play while paused") << "play" << false << QStringList{"playOrPause"};
        QTest::newRow("play while playing") << "play" << true << QStringList();
        QTest::newRow("pause while playing") << "pause" << true << QStringList{"playOrPause"};
        QTest::newRow("pause while paused") << "pause" << false << QStringList();
        QTest::newRow("stop while playing") << "stop" << true << QStringList{"playOrPause"};
        QTest::newRow("next skips") << "next" << true << QStringList{"skip"};
        QTest::newRow("previous rates") << "previous" << true << QStringList{"rateOrUnrate"};
    }
    void keysReachTheController() {
        QFETCH(QString, command);
        QFETCH(bool, playing);
        QFETCH(QStringList, ops);
        service->setTrack(sampleTrack());
        service->setPlaying(playing);
        runPlayerctl({command});
        QCOMPARE(delegate->ops, ops);
    }

    void metadataAndStatusShown() {
        service->setTrack(sampleTrack());
        service->setPlaying(true);
        const QString shown = runPlayerctl(
            {QStringLiteral("metadata"), QStringLiteral("--format"),
             QStringLiteral(
                 "{{title}}|{{artist}}|{{album}}|{{mpris:length}}|{{mpris:artUrl}}|{{mpris:trackid}}")});
        const QStringList fields = shown.trimmed().split(QLatin1Char('|'));
        QCOMPARE(fields.size(), 6);
        QCOMPARE(fields[0], QStringLiteral("Song <b>Title</b>"));
        QCOMPARE(fields[1], QStringLiteral("Artist & Co"));
        QCOMPARE(fields[2], QStringLiteral("Album"));
        QCOMPARE(fields[3], QStringLiteral("245500000"));
        QCOMPARE(fields[4], QStringLiteral("https://img.example.org/lpic/1.jpg"));
        // playerctl quotes object paths.
        QVERIFY2(fields[5].contains(QStringLiteral("/org/vantle/track/")), qPrintable(fields[5]));
        QCOMPARE(runPlayerctl({QStringLiteral("status")}).trimmed(), QStringLiteral("Playing"));
        service->setPlaying(false);
        QCOMPARE(runPlayerctl({QStringLiteral("status")}).trimmed(), QStringLiteral("Paused"));
        // Playback is already off here, so it is the missing track that turns Paused into Stopped.
        service->clearTrack();
        QCOMPARE(runPlayerctl({QStringLiteral("status")}).trimmed(), QStringLiteral("Stopped"));
    }

    void trackFromSongRecord() {
        // The large picture's address has a javascript scheme, so artUrl must come from
        // pictureLocation. The length goes in as 245500.0 milliseconds and comes out times 1000,
        // as 245500000 microseconds.
        const VTMprisService::Track track =
            VTMprisService::trackFromMusicInfo({{"sid", "1478"},
                                                {"title", "T"},
                                                {"artist", "A"},
                                                {"albumtitle", "B"},
                                                {"pictureLocation", "http://img.example.org/mpic/1.jpg"},
                                                {"largePictureLocation", "javascript:alert(1)"},
                                                {"length", 245500.0}});
        QCOMPARE(track.id, QStringLiteral("1478"));
        QCOMPARE(track.album, QStringLiteral("B"));
        QCOMPARE(track.artUrl, QStringLiteral("http://img.example.org/mpic/1.jpg"));
        QCOMPARE(track.lengthUs, Q_INT64_C(245500000));
    }

    void everyChangeIsAnnounced() {
        QProcess follow;
        // With --follow playerctl keeps running and prints the status at each change, which makes
        // it a second follower beside the listener.
        follow.start(QStringLiteral("playerctl"), {QStringLiteral("-p"), QStringLiteral("vantle"),
                                                   QStringLiteral("--follow"), QStringLiteral("status")});
        QVERIFY(follow.waitForStarted());
        QByteArray seen;
        // The output is added up across polls, so text split over two reads is still found.
        // Waiting for "Stopped", the status with no track, makes sure playerctl is watching before
        // the first change.
        QTRY_VERIFY((seen += follow.readAllStandardOutput()).contains("Stopped"));

        service->setTrack(sampleTrack());
        QTRY_VERIFY(listener->lastChange().contains(QStringLiteral("Metadata")));
        // The nested map arrives inside the variant as a QDBusArgument, which qdbus_cast unpacks.
        const QVariantMap metadata =
            qdbus_cast<QVariantMap>(listener->lastChange().value(QStringLiteral("Metadata")));
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("Song <b>Title</b>"));
        QCOMPARE(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{"Artist & Co"});

        service->setPlaying(true);
        QTRY_VERIFY((seen += follow.readAllStandardOutput()).contains("Playing"));
        QCOMPARE(listener->lastChange().value(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));

        service->setVolume(0.25);
        QTRY_COMPARE(listener->lastChange().value(QStringLiteral("Volume")).toDouble(), 0.25);
        follow.kill();
        follow.waitForFinished();
    }

    void volumeFromClients() {
        runPlayerctl({QStringLiteral("volume"), QStringLiteral("0.3")});
        QCOMPARE(delegate->volumes, QList<float>{0.3f});
        QCOMPARE(service->volume(), 0.3);
        // A volume of 1.7 is above the full 1.0 and must reach the delegate as 1.0. The 0.3 from
        // before is still in the list, hence last().
        runPlayerctl({QStringLiteral("volume"), QStringLiteral("1.7")});
        QCOMPARE(delegate->volumes.last(), 1.0f);
    }

    void mediaKeysOffTakesTheActionsAway() {
        service->setTrack(sampleTrack());
        service->setPlaying(true);
        // Only the actions go: the Can properties turn false and calls do nothing, while the
        // playback status is still reported.
        service->stopListening();
        QTRY_COMPARE(listener->lastChange().value(QStringLiteral("CanGoNext")), QVariant(false));
        QCOMPARE(property(QStringLiteral("CanPlay")), QVariant(false));
        QCOMPARE(property(QStringLiteral("CanGoPrevious")), QVariant(false));
        QCOMPARE(property(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Playing")));
        // A client is free to call without looking at the Can properties, so the methods are
        // called directly as well as through playerctl. They must still get a normal reply, not an
        // error.
        for (const char* method : {"PlayPause", "Pause", "Next", "Previous"})
            callPlayer(QString::fromLatin1(method));
        runPlayerctl({QStringLiteral("next")});
        QCOMPARE(delegate->ops, QStringList());

        service->startListening();
        QCOMPARE(property(QStringLiteral("CanGoNext")), QVariant(true));
        callPlayer(QStringLiteral("Next"));
        QCOMPARE(delegate->ops, QStringList{"skip"});
    }

    void identity() {
        const QDBusMessage get = QDBusMessage::createMethodCall(
            VTMprisService::kServiceName, VTMprisService::kObjectPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        QDBusMessage call = get;
        call << QStringLiteral("org.mpris.MediaPlayer2");
        // BlockWithGui runs the event loop during the wait. The service lives in this thread, so a
        // plain blocking call would keep it from answering.
        const QDBusMessage reply = client->call(call, QDBus::BlockWithGui);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QVariantMap props = qdbus_cast<QVariantMap>(reply.arguments().first());
        QCOMPARE(props.value(QStringLiteral("Identity")).toString(), QStringLiteral("Vantle"));
        QCOMPARE(props.value(QStringLiteral("DesktopEntry")).toString(), QStringLiteral("vantle"));
        QCOMPARE(props.value(QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList{"vantle"});
    }

    // With a display Raise opens the panel; Quit ends the program either way.
    void raiseAndQuit_data() {
        QTest::addColumn<bool>("display");
        QTest::newRow("with a display") << true;
        QTest::newRow("headless") << false;
    }
    void raiseAndQuit() {
        QFETCH(bool, display);
        QStringList asked;
        // Leaving the raise handler unset is what makes a run headless. CanRaise must then be
        // false, and Raise must still get a normal reply while doing nothing.
        if (display)
            service->setRaiseHandler([&asked] { asked << QStringLiteral("raise"); });
        service->setQuitHandler([&asked] { asked << QStringLiteral("quit"); });
        QDBusMessage get = QDBusMessage::createMethodCall(
            VTMprisService::kServiceName, VTMprisService::kObjectPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        get << QStringLiteral("org.mpris.MediaPlayer2");
        const QDBusMessage reply = client->call(get, QDBus::BlockWithGui);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QVariantMap props = qdbus_cast<QVariantMap>(reply.arguments().first());
        QCOMPARE(props.value(QStringLiteral("CanRaise")).toBool(), display);
        QCOMPARE(props.value(QStringLiteral("CanQuit")).toBool(), true);
        for (const char* method : {"Raise", "Quit"}) {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                VTMprisService::kServiceName, VTMprisService::kObjectPath,
                QStringLiteral("org.mpris.MediaPlayer2"), QLatin1String(method));
            QCOMPARE(client->call(call, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
        }
        QCOMPARE(asked, display ? (QStringList{"raise", "quit"}) : (QStringList{"quit"}));
    }

    // Followers see playback stop before the player leaves the bus.
    void exitBroadcastComesBeforeTheNameGoes() {
        service->setTrack(sampleTrack());
        service->setPlaying(true);
        // Everything before the exit broadcast has arrived once "Playing" has: signals of one
        // sender keep their order on the bus.
        QTRY_VERIFY(std::any_of(listener->events.cbegin(), listener->events.cend(), [](const auto& e) {
            return e.kind == QLatin1String("properties") &&
                   e.changed.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing");
        }));
        // From here on the list holds only what follows the wait above, so first() shows what the
        // exit sent first.
        listener->events.clear();
        service->exitBroadcast();
        QTRY_VERIFY(std::any_of(listener->events.cbegin(), listener->events.cend(), [](const auto& e) {
            return e.kind == QLatin1String("name") && e.newOwner.isEmpty();
        }));
        QVERIFY(listener->events.size() >= 2);
        // Had the name gone first, this would be the "name" event. The status is expected to be
        // Paused, not Stopped, with the track still set.
        QCOMPARE(listener->events.first().kind, QStringLiteral("properties"));
        QCOMPARE(listener->events.first().changed.value(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Paused"));
        QVERIFY(!client->interface()->isServiceRegistered(VTMprisService::kServiceName).value());
    }

private:
    static VTMprisService::Track sampleTrack() {
        // The values fill Track's fields by position. Title and artist contain markup characters
        // so that escaping on the way would show up, and the tests that compare metadata repeat
        // these strings.
        return {QStringLiteral("1478"),
                QStringLiteral("Song <b>Title</b>"),
                QStringLiteral("Artist & Co"),
                QStringLiteral("Album"),
                QStringLiteral("https://img.example.org/lpic/1.jpg"),
                Q_INT64_C(245500000)};
    }

    // Runs playerctl against the player while this process keeps answering on the bus.
    QString runPlayerctl(QStringList args) {
        // Prepending in this order turns {"play"} into "-p vantle play", which limits playerctl to
        // this player.
        args.prepend(QStringLiteral("vantle"));
        args.prepend(QStringLiteral("-p"));
        QProcess process;
        process.start(QStringLiteral("playerctl"), args);
        if (!process.waitForStarted())
            return {};
        QSignalSpy finished(&process, &QProcess::finished);
        // wait() runs the event loop, which the service needs to answer playerctl;
        // waitForFinished() would block it while playerctl waits for the answer. After 10 seconds
        // there is just a warning, and the output so far is returned for the caller to judge.
        if (!finished.wait(10000))
            qWarning("playerctl %s did not finish", qPrintable(args.join(' ')));
        QCoreApplication::processEvents();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Reads one player property as a client would. An error reply gives an invalid QVariant, which
    // fails the caller's comparison. Get wraps its value in a D-Bus variant, hence the double
    // unpacking.
    QVariant property(const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            VTMprisService::kServiceName, VTMprisService::kObjectPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.mpris.MediaPlayer2.Player") << name;
        const QDBusMessage reply = client->call(call, QDBus::BlockWithGui);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    void callPlayer(const QString& method) {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(VTMprisService::kServiceName, VTMprisService::kObjectPath,
                                           QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
        const QDBusMessage reply = client->call(call, QDBus::BlockWithGui);
        // QCOMPARE returns from this helper only, so after a failure the calling test is marked as
        // failed but goes on.
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }

    VTTestHome home;
    std::unique_ptr<RecordingDelegate> delegate;
    std::unique_ptr<VTMprisService> service;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<BusListener> listener;
};

QTEST_GUILESS_MAIN(TestMpris)
#include "test_mpris.moc"
