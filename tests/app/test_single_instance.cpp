/*
 * Runs several instances against one socket path inside a single process, to check what the
 * running one does with links, plain second starts, named actions and malformed bytes. The path is
 * taken afresh for each case; a case that needs a running instance starts one, expects Primary and
 * puts spies on its signals. Later instances run on threads of their own, because the first lives
 * on the main thread and can answer only while the event loop there keeps turning. Their results
 * come back through atomics and are compared on the main thread.
 */
#include "app/VTSingleInstance.h"

#include "VTTestHome.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// What a second process does: hand over its link, on its own thread, while this one keeps
// answering.
VTSingleInstance::Role startSecond(const QString& path, const QString& link) {
    // Stays -1 until start() has returned on the other thread.
    std::atomic<int> role{-1};
    // The lambda captures this frame's variables by reference, so the function must not return
    // before the thread has ended.
    QThread* thread = QThread::create([&] {
        VTSingleInstance second(path);
        role.store(static_cast<int>(second.start(link)));
    });
    thread->start();
    // qWaitFor() turns the event loop, which lets the first instance answer; going straight to
    // wait() would block the thread it lives on.
    if (!QTest::qWaitFor([thread] { return thread->isFinished(); }, 10000))
        qWarning("the second instance did not finish");
    // No time limit: even after the warning this blocks until the thread is done, since deleting a
    // running QThread aborts the program.
    thread->wait();
    delete thread;
    return static_cast<VTSingleInstance::Role>(role.load());
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. The path is asked for
    // after the reset because it lies below the home folder.
    void init() {
        home.reset();
        path = VTSingleInstance::defaultSocketPath();
    }

    void socketInTheUsersRuntimeFolder() {
        QCOMPARE(QFileInfo(path).absolutePath(), home.path() + QStringLiteral("/runtime"));
        VTSingleInstance first(path);
        QCOMPARE(first.start(QString()), VTSingleInstance::Role::Primary);
        // Masking with these bits leaves zero only if group and others have no access: mode 0600
        // passes, 0640 would leave ReadGroup and fail.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
    }

    void forwardedLinkReachesTheRunningInstance() {
        VTSingleInstance first(path);
        QCOMPARE(first.start(QString()), VTSingleInstance::Role::Primary);
        QSignalSpy links(&first, &VTSingleInstance::linkReceived);
        QSignalSpy activations(&first, &VTSingleInstance::activated);

        // Mixes percent escapes with a raw space and Chinese characters. The comparison is of the
        // whole string, so "%7C" has to arrive as "%7C", neither decoded nor encoded again.
        const QString link = QString::fromUtf8("vantle://channel?key=5%7C%E7%88%B5 爵士");
        QCOMPARE(startSecond(path, link), VTSingleInstance::Role::Forwarded);
        QTRY_COMPARE(links.size(), 1);
        QCOMPARE(links.first().first().toString(), link);

        // An empty link is a plain second start: it must raise activated and leave the count of
        // links at 1.
        QCOMPARE(startSecond(path, QString()), VTSingleInstance::Role::Forwarded);
        QTRY_COMPARE(activations.size(), 1);
        QCOMPARE(links.size(), 1);
    }

    // One row per name in actions(), so a new action is covered without a change here; the two
    // rows added by hand must be refused.
    void commandsReachTheRunningInstance_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("taken");
        for (const QString& action : VTSingleInstance::actions())
            QTest::newRow(qPrintable(action)) << action << true;
        QTest::newRow("unknown") << QStringLiteral("format-disk") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void commandsReachTheRunningInstance() {
        QFETCH(QString, action);
        QFETCH(bool, taken);
        VTSingleInstance first(path);
        QCOMPARE(first.start(QString()), VTSingleInstance::Role::Primary);
        QSignalSpy actions(&first, &VTSingleInstance::actionReceived);
        QSignalSpy links(&first, &VTSingleInstance::linkReceived);
        QSignalSpy activations(&first, &VTSingleInstance::activated);
        std::atomic<int> role{-1};
        std::atomic<bool> running{false};
        QThread* thread = QThread::create([&] {
            VTSingleInstance second(path);
            bool answered = false;
            role.store(static_cast<int>(second.sendAction(action, &answered)));
            running.store(answered);
        });
        thread->start();
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);
        thread->wait();
        delete thread;
        // True for refused names too: here Failed means that the running instance said no, not
        // that nobody was there.
        QVERIFY(running.load());
        QCOMPARE(static_cast<VTSingleInstance::Role>(role.load()),
                 taken ? VTSingleInstance::Role::Forwarded : VTSingleInstance::Role::Failed);
        if (taken) {
            // The signal may arrive after the reply, so it is waited for; the exact counts below
            // then catch a doubled or misrouted one.
            QTRY_COMPARE(actions.size(), 1);
            QCOMPARE(actions.first().first().toString(), action);
        }
        QCOMPARE(actions.size(), taken ? 1 : 0);
        QCOMPARE(links.size(), 0);
        QCOMPARE(activations.size(), 0);
    }

    void aCommandWithoutARunningInstanceSaysSo() {
        VTSingleInstance alone(path);
        // Starts as true, so the check below passes only if sendAction() itself writes false.
        bool running = true;
        QCOMPARE(alone.sendAction(QStringLiteral("skip"), &running), VTSingleInstance::Role::Failed);
        QVERIFY(!running);
        // It never took the socket.
        QVERIFY(!QFileInfo::exists(path));
    }

    // Reproduced: a thousand forwarded links made a thousand and more service requests and left
    // playback stopped. The newest of a burst wins, and links go on at a bounded rate.
    void aFloodOfLinksIsCoalesced() {
        VTSingleInstance first(path);
        QCOMPARE(first.start(QString()), VTSingleInstance::Role::Primary);
        QSignalSpy links(&first, &VTSingleInstance::linkReceived);
        constexpr int kLinks = 200;
        std::atomic<int> forwarded{0};
        QElapsedTimer clock;
        clock.start();
        // One thread starts the instances one after another, so link 200 is the newest; the wait
        // below keeps the first instance answering meanwhile.
        std::thread flood([&] {
            for (int i = 1; i <= kLinks; ++i) {
                VTSingleInstance second(path);
                if (second.start(QStringLiteral("vantle://album?key=%1").arg(i)) ==
                    VTSingleInstance::Role::Forwarded)
                    forwarded.fetch_add(1);
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(forwarded.load(), kLinks, 120000);
        flood.join();
        // Links in between may be dropped, but the last one may not.
        QTRY_VERIFY_WITH_TIMEOUT(!links.isEmpty() && links.last().first().toString().endsWith("=200"), 10000);
        // Read after the last link has arrived, so the time covers every link counted. With an
        // interval of 500 ms, for example, 2000 ms would allow 2 + 4 = 6 links.
        const qint64 elapsed = clock.elapsed();
        // At most one link per interval (and one at the start), whatever the machine's speed.
        QVERIFY2(links.size() <= 2 + elapsed / VTSingleInstance::kMinLinkIntervalMs,
                 qPrintable(QStringLiteral("%1 links in %2 ms").arg(links.size()).arg(elapsed)));
        QVERIFY(links.size() < kLinks / 10);
    }

    void overLongLinkRefused() {
        VTSingleInstance first(path);
        QCOMPARE(first.start(QString()), VTSingleInstance::Role::Primary);
        QSignalSpy links(&first, &VTSingleInstance::linkReceived);
        // The 19 characters of the prefix put the message above the limit.
        const QString link =
            QStringLiteral("vantle://album?key=") + QString(VTSingleInstance::kMaxMessageBytes, u'1');
        QCOMPARE(startSecond(path, link), VTSingleInstance::Role::Failed);
        // A signal that must not come cannot be waited for, so a wrongly passed link gets 100 ms
        // to show itself.
        QTest::qWait(100);
        QVERIFY(links.isEmpty());
        // Still serving.
        QCOMPARE(startSecond(path, QStringLiteral("vantle://album?key=1")),
                 VTSingleInstance::Role::Forwarded);
        QTRY_COMPARE(links.size(), 1);
    }

    void badMessagesRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("longer than the limit, no end of line")
            << QByteArray(VTSingleInstance::kMaxMessageBytes + 10, 'a');
        // The bytes 0xff and 0xfe never occur in UTF-8. The line is short and properly ended, so
        // only its encoding can be the reason for refusal.
        QTest::newRow("not utf-8") << QByteArray("vantle://album?key=\xff\xfe\n");
    }
    void badMessagesRefused() {
        QFETCH(QByteArray, bytes);
        VTSingleInstance first(path);
        QCOMPARE(first.start(QString()), VTSingleInstance::Role::Primary);
        QSignalSpy links(&first, &VTSingleInstance::linkReceived);
        // A bare socket sends the bytes as they are, past anything the sending side of
        // VTSingleInstance might check.
        QLocalSocket client;
        client.connectToServer(path);
        QTRY_COMPARE(client.state(), QLocalSocket::ConnectedState);
        client.write(bytes);
        // The client never disconnects by itself, so this state shows that the running instance
        // closed the connection.
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
        QVERIFY(!client.readAll().startsWith("ok"));
        QVERIFY(links.isEmpty());
    }

    // A socket file left by a process that ended does not keep the next one from starting.
    void staleSocketFileReplaced() {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = path.toLocal8Bit();
        qstrncpy(address.sun_path, native.constData(), sizeof(address.sun_path));
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // Closing a bound Unix socket does not remove its file: the path still exists, but nobody
        // listens there.
        close(fd);
        QVERIFY(QFileInfo::exists(path));

        VTSingleInstance first(path);
        QCOMPARE(first.start(QString()), VTSingleInstance::Role::Primary);
        QSignalSpy links(&first, &VTSingleInstance::linkReceived);
        QCOMPARE(startSecond(path, QStringLiteral("vantle://album?key=2")),
                 VTSingleInstance::Role::Forwarded);
        QTRY_COMPARE(links.size(), 1);
    }

private:
    // Shared by all cases and renewed in init(), so no case may rely on what an earlier one left.
    VTTestHome home;
    QString path;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
