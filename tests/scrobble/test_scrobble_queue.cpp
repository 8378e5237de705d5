// The queue file: order, the state per service, removal, and what a reopened file holds.

#include "scrobble/VTScrobbleQueue.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// Drives the listen queue against a real file in a temporary folder. A listen is added with a mask
// of services, waiting() hands back what one service has yet to get, and finish() or markSent()
// takes listens off that service's list. A second queue object on the same path stands for a
// restart of the program. The tests share the folder, so each one that fills the file removes the
// old one first.
VTListen listenNumber(int i) {
    VTListen listen;
    listen.listenedAt = 1700000000 + i * 200;
    listen.artist = QStringLiteral("Artist %1").arg(i);
    listen.track = QStringLiteral("Track %1").arg(i);
    // Odd numbers have no release, so the reopen test also covers listens without one: 1 and 3
    // lack it, 0, 2 and 4 have it.
    listen.release = i % 2 ? QString() : QStringLiteral("Release");
    listen.durationMs = 180000;
    return listen;
}

QList<qint64> idsOf(const QList<VTListen>& listens) {
    QList<qint64> ids;
    for (const VTListen& l : listens)
        ids.append(l.id);
    return ids;
}
} // namespace

class TestScrobbleQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test; when this check fails, QtTest skips the test itself.
    void init() { QVERIFY(dir_.isValid()); }
    void ordersAndKeepsAcrossReopen();
    void rowStaysUntilEveryServiceIsDone();
    void sentListensAreNotSentAgainAfterACrash();
    void unwritableFolderFails();

private:
    QTemporaryDir dir_;
    QString path() const { return dir_.filePath(QStringLiteral("scrobble.sqlite")); }
};

void TestScrobbleQueue::ordersAndKeepsAcrossReopen() {
    QFile::remove(path());
    QList<VTListen> added;
    {
        // The block ends this queue's life before the file is opened again below.
        VTScrobbleQueue queue;
        QString error;
        QVERIFY2(queue.open(path(), &error), qPrintable(error));
        for (int i = 0; i < 5; ++i) {
            // Not const: add() writes the new id into the listen, and finish() and markSent()
            // later need that id.
            VTListen listen = listenNumber(i);
            QVERIFY(queue.add(listen, VTScrobbleQueue::kListenBrainz));
            QVERIFY(listen.id > 0);
            added.append(listen);
        }
    }
    VTScrobbleQueue queue;
    QVERIFY(queue.open(path(), nullptr));
    QCOMPARE(queue.waiting(VTScrobbleService::ListenBrainz, 100), added);
    QCOMPARE(queue.waiting(VTScrobbleService::ListenBrainz, 2), added.mid(0, 2));
    QVERIFY(queue.waiting(VTScrobbleService::Lastfm, 100).isEmpty());
    QVERIFY(queue.finish(VTScrobbleService::ListenBrainz, idsOf(added.mid(0, 2))));
    QCOMPARE(queue.waiting(VTScrobbleService::ListenBrainz, 100), added.mid(2));
}

void TestScrobbleQueue::rowStaysUntilEveryServiceIsDone() {
    QFile::remove(path());
    VTScrobbleQueue queue;
    QVERIFY(queue.open(path(), nullptr));
    VTListen listen = listenNumber(1);
    QVERIFY(queue.add(listen, VTScrobbleQueue::kListenBrainz | VTScrobbleQueue::kLastfm));
    QVERIFY(queue.finish(VTScrobbleService::Lastfm, {listen.id}));
    QCOMPARE(queue.waitingCount(VTScrobbleService::Lastfm), 0);
    // Finishing for Last.fm must leave the listen waiting for ListenBrainz, since each service has
    // its own state.
    QCOMPARE(queue.waiting(VTScrobbleService::ListenBrainz, 10), QList<VTListen>{listen});
    QVERIFY(queue.finish(VTScrobbleService::ListenBrainz, {listen.id}));
    QCOMPARE(queue.waitingCount(VTScrobbleService::ListenBrainz), 0);
}

void TestScrobbleQueue::sentListensAreNotSentAgainAfterACrash() {
    // A listen handed to Last.fm whose answer never came (the program was killed) is not sent to
    // Last.fm again after the restart; the one not yet handed over is, and ListenBrainz still
    // gets both.
    QFile::remove(path());
    VTListen sent = listenNumber(2);
    VTListen waiting = listenNumber(3);
    {
        VTScrobbleQueue queue;
        QVERIFY(queue.open(path(), nullptr));
        QVERIFY(queue.add(sent, VTScrobbleQueue::kLastfm | VTScrobbleQueue::kListenBrainz));
        QVERIFY(queue.add(waiting, VTScrobbleQueue::kLastfm | VTScrobbleQueue::kListenBrainz));
        QVERIFY(queue.markSent({sent.id}));
        // Once marked as sent, a listen is no longer offered to Last.fm, even in the same run and
        // before any answer.
        QCOMPARE(queue.waiting(VTScrobbleService::Lastfm, 10), QList<VTListen>{waiting});
    }
    VTScrobbleQueue queue;
    QVERIFY(queue.open(path(), nullptr));
    // Counts the listens given up: just the one marked as sent. The second call below finds none,
    // so the step can be repeated without harm.
    QCOMPARE(queue.abandonSent(), 1);
    QCOMPARE(queue.waiting(VTScrobbleService::Lastfm, 10), QList<VTListen>{waiting});
    QCOMPARE(queue.waiting(VTScrobbleService::ListenBrainz, 10), (QList<VTListen>{sent, waiting}));
    QCOMPARE(queue.abandonSent(), 0);
}

void TestScrobbleQueue::unwritableFolderFails() {
    VTScrobbleQueue queue;
    QString error;
    QVERIFY(!queue.open(dir_.filePath(QStringLiteral("missing/folder/scrobble.sqlite")), &error));
    QVERIFY(!error.isEmpty());
    VTListen listen = listenNumber(0);
    // After a failed open, add() must report failure, so a caller can't take the listen for
    // stored.
    QVERIFY(!queue.add(listen, VTScrobbleQueue::kListenBrainz));
}

QTEST_GUILESS_MAIN(TestScrobbleQueue)
#include "test_scrobble_queue.moc"
