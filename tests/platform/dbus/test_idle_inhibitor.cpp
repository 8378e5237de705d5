// The idle inhibitor against fake logind and ScreenSaver services on a private session bus.
// The session bus stands in for the system bus too, so no real logind is ever asked.

#include "platform/dbus/VTLogindInhibitor.h"

#include "VTTestHome.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

// The slots run in the host's thread while the test reads from its own, so the mutex guards both
// lists and the getters hand out copies.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    mutable std::mutex mutex;
    QList<QStringList> inhibits;
    QList<uint> uninhibits;
    // Set this before the object is given to a BusHost, because Inhibit reads it in the other
    // thread without taking the mutex.
    int answerDelayMs = 0;

    QList<QStringList> inhibitCalls() const {
        std::lock_guard lock(mutex);
        return inhibits;
    }
    QList<uint> uninhibitCalls() const {
        std::lock_guard lock(mutex);
        return uninhibits;
    }

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason) {
        if (answerDelayMs > 0)
            QThread::msleep(static_cast<unsigned long>(answerDelayMs));
        std::lock_guard lock(mutex);
        inhibits.append({application, reason});
        // The size is read after the append, so the first cookie is 101 and the second 102. Tests
        // compare against these numbers.
        return 100 + static_cast<uint>(inhibits.size());
    }
    void UnInhibit(uint cookie) {
        std::lock_guard lock(mutex);
        uninhibits.append(cookie);
    }
};

// Hands out the write end of a pipe as the inhibition lock; the read end sees end-of-file once
// every copy of the write end is closed, that is once the client has let go.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    mutable std::mutex mutex;
    QList<QStringList> inhibits;
    // Has one entry for each entry of inhibits, in the same order, so released(0) asks about the
    // first call. The descriptors are owned here and closed by the destructor.
    QList<int> readEnds;

    ~FakeLogind() override {
        for (int fd : std::as_const(readEnds))
            ::close(fd);
    }
    QList<QStringList> inhibitCalls() const {
        std::lock_guard lock(mutex);
        return inhibits;
    }
    // True once nobody holds the lock handed out `index`-th.
    bool released(int index) const {
        std::lock_guard lock(mutex);
        // An index with no entry gives descriptor -1, which poll skips, so it reads as not
        // released. The zero timeout makes this a snapshot, so a test that expects a release has
        // to poll for it.
        pollfd p{readEnds.value(index, -1), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN));
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        // Leaving fds[1] open after this would keep the pipe from ever reaching end-of-file, and
        // released() would stay false even after the client let go.
        QDBusUnixFileDescriptor lock(fds[1]); // keeps a duplicate
        ::close(fds[1]);
        std::lock_guard guard(mutex);
        inhibits.append({what, who, why, mode});
        readEnds.append(fds[0]);
        return lock;
    }
};

// Serves an object under a bus name from its own connection and thread, as another process would.
class BusHost {
public:
    // The object must have no parent and live in the calling thread, as moveToThread requires, and
    // it must outlive the host. The counter keeps connection names apart, since connectToBus
    // returns the existing connection when a name is reused.
    BusHost(const QString& service, const QString& path, QObject* object)
        : name_(QStringLiteral("fake-%1-%2").arg(service).arg(++counter)) {
        thread_.start();
        // Moved before it is registered, so its slots run in thread_ and can answer while the test
        // thread is blocked in createAssertion.
        object->moveToThread(&thread_);
        QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_);
        // The name is claimed last, so a client that finds the service also finds the object.
        ok_ = connection.isConnected() &&
              connection.registerObject(path, object, QDBusConnection::ExportAllSlots) &&
              connection.registerService(service);
    }
    ~BusHost() {
        // Calls are cut off first; wait() then lets a slot that is still running, such as a
        // delayed Inhibit, finish before the thread object is destroyed.
        QDBusConnection::disconnectFromBus(name_);
        thread_.quit();
        thread_.wait();
    }
    bool ok() const { return ok_; }

private:
    static inline int counter = 0;
    QString name_;
    QThread thread_;
    bool ok_ = false;
};

const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogind = QStringLiteral("org.freedesktop.login1");

} // namespace

// A fake service is on the bus only while its BusHost exists, so each test decides what the
// inhibitor can find by the hosts it creates.
class TestIdleInhibitor : public QObject {
    Q_OBJECT

    VTTestHome home;

    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(bus().isConnected(), "needs a private session bus (dbus-run-session)"); }
    void init() { home.reset(); }

    void logindHoldsItsLockUntilRelease() {
        FakeLogind logind;
        FakeScreenSaver screenSaver;
        BusHost logindHost(kLogind, QStringLiteral("/org/freedesktop/login1"), &logind);
        BusHost screenSaverHost(kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver);
        QVERIFY(logindHost.ok() && screenSaverHost.ok());

        VTLogindInhibitor inhibitor(bus(), bus());
        const std::uint32_t first = inhibitor.createAssertion(QStringLiteral("Vantle playing"));
        const std::uint32_t second = inhibitor.createAssertion(QStringLiteral("Vantle playing"));
        QVERIFY(first != 0 && second != 0 && first != second);
        const QStringList expected = {QStringLiteral("idle"), QStringLiteral("Vantle"),
                                      QStringLiteral("Vantle playing"), QStringLiteral("block")};
        // Inhibit records before it replies, so the calls are already listed when createAssertion
        // returns and no waiting is needed.
        QCOMPARE(logind.inhibitCalls(), (QList<QStringList>{expected, expected}));
        QVERIFY(screenSaver.inhibitCalls().isEmpty()); // logind comes first

        // Leaves time for the fake's own copies to close. If the inhibitor did not keep its
        // descriptors, the locks would show as released here.
        QTest::qWait(100);
        QVERIFY(!logind.released(0) && !logind.released(1));
        inhibitor.releaseAssertion(first);
        QTRY_VERIFY(logind.released(0));
        QVERIFY(!logind.released(1));
        inhibitor.releaseAssertion(first); // a second release of the same one does nothing
        // Zero is what a failed createAssertion returns, so passing it back must do no harm.
        inhibitor.releaseAssertion(0);
        QVERIFY(!logind.released(1));
    }

    void destructionReleasesWhatIsHeld() {
        FakeLogind logind;
        FakeScreenSaver screenSaver;
        {
            // The inner scope takes logind off the bus at its end, so the second inhibitor finds
            // only the ScreenSaver.
            BusHost logindHost(kLogind, QStringLiteral("/org/freedesktop/login1"), &logind);
            QVERIFY(logindHost.ok());
            auto inhibitor = std::make_unique<VTLogindInhibitor>(bus(), bus());
            QVERIFY(inhibitor->createAssertion(QStringLiteral("Vantle playing")) != 0);
            inhibitor.reset();
            QTRY_VERIFY(logind.released(0));
        }
        BusHost screenSaverHost(kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver);
        QVERIFY(screenSaverHost.ok());
        auto inhibitor = std::make_unique<VTLogindInhibitor>(bus(), bus());
        QVERIFY(inhibitor->createAssertion(QStringLiteral("Vantle playing")) != 0);
        inhibitor.reset();
        QTRY_COMPARE(screenSaver.uninhibitCalls(), QList<uint>{101});
    }

    void screenSaverIsTheFallback_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("freedesktop path") << QStringLiteral("/org/freedesktop/ScreenSaver");
        QTest::newRow("older path") << QStringLiteral("/ScreenSaver");
    }
    void screenSaverIsTheFallback() {
        QFETCH(QString, path);
        FakeScreenSaver screenSaver;
        BusHost host(kScreenSaver, path, &screenSaver);
        QVERIFY(host.ok());

        VTLogindInhibitor inhibitor(bus(), bus());
        const std::uint32_t first = inhibitor.createAssertion(QStringLiteral("Vantle playing"));
        // A null reason is expected to arrive as "Vantle playing" too.
        const std::uint32_t second = inhibitor.createAssertion(QString());
        QVERIFY(first != 0 && second != 0 && first != second);
        QCOMPARE(screenSaver.inhibitCalls(),
                 (QList<QStringList>{{QStringLiteral("Vantle"), QStringLiteral("Vantle playing")},
                                     {QStringLiteral("Vantle"), QStringLiteral("Vantle playing")}}));
        QVERIFY(screenSaver.uninhibitCalls().isEmpty());
        inhibitor.releaseAssertion(second);
        QTRY_COMPARE(screenSaver.uninhibitCalls(), QList<uint>{102});
        inhibitor.releaseAssertion(second);
        inhibitor.releaseAssertion(first);
        // The order shows that each assertion keeps its own cookie. A repeated UnInhibit for the
        // second one would make the list {102, 102, 101} and fail.
        QTRY_COMPARE(screenSaver.uninhibitCalls(), (QList<uint>{102, 101}));
    }

    void withoutAnyServiceReturnsZeroQuickly() {
        // With no host, neither name has an owner. The limit of 500 ms catches an inhibitor that
        // sits out a long timeout instead of failing at once.
        VTLogindInhibitor inhibitor(bus(), bus());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(inhibitor.createAssertion(QStringLiteral("Vantle playing")), 0u);
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        inhibitor.releaseAssertion(0);
    }

    void aHangingServiceDoesNotHoldUpTheCaller() {
        FakeScreenSaver screenSaver;
        // The answer takes 1500 ms and the check below allows less than 1000, so the call has to
        // give up before the answer is there. Leaving the test still waits for the sleeping slot,
        // in the host's destructor.
        screenSaver.answerDelayMs = 1500;
        BusHost host(kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver);
        QVERIFY(host.ok());
        VTLogindInhibitor inhibitor(bus(), bus(), 200);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(inhibitor.createAssertion(QStringLiteral("Vantle playing")), 0u);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void disconnectedBusesGiveZero() {
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
        QVERIFY(!none.isConnected());
        VTLogindInhibitor inhibitor(none, none);
        QCOMPARE(inhibitor.createAssertion(QStringLiteral("Vantle playing")), 0u);
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }
};

QTEST_GUILESS_MAIN(TestIdleInhibitor)
#include "test_idle_inhibitor.moc"
