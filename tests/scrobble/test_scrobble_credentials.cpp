// The stored scrobbling credentials: sealed under the secret store's key when it has one, plain
// otherwise, owner-only either way, and the cookie file's key never created or replaced here.

#include "scrobble/VTScrobbleCredentials.h"
#include "service/VTCookieCipher.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A key store in memory (the desktop's secret store does not run here): one key or none, and
// unavailable on demand. Counts the stores, so a test sees a key being created.
class MemoryKeyStore : public VTSecretKeyStore {
public:
    Status lookupKey(VTSecretKey& key, QString* reason) override {
        if (!available) {
            *reason = QStringLiteral("unavailable in the test");
            return Status::Unavailable;
        }
        if (stored.isEmpty()) {
            *reason = QStringLiteral("no key");
            return Status::Missing;
        }
        key.assign(stored.constData(), size_t(stored.size()));
        return Status::Found;
    }
    bool storeKey(const VTSecretKey&, QString*) override {
        ++stores;
        return false;
    }
    QByteArray stored;
    bool available = true;
    int stores = 0;
};

const QString kToken = QStringLiteral("tok&en=\u00e9\u97f3");
const QString kSession = QStringLiteral("session-key-1234");
} // namespace

class TestScrobbleCredentials : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedAndReadBack_data();
    void storedAndReadBack();
    void sealedFileWithoutItsKey();
};

void TestScrobbleCredentials::storedAndReadBack_data() {
    QTest::addColumn<int>("store"); // 0 none, 1 with a key, 2 without a key
    QTest::addColumn<bool>("sealed");
    QTest::newRow("no secret store") << 0 << false;
    QTest::newRow("secret store with the key") << 1 << true;
    QTest::newRow("secret store without a key") << 2 << false;
}

void TestScrobbleCredentials::storedAndReadBack() {
    QFETCH(int, store);
    QFETCH(bool, sealed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scrobble-credentials"));
    std::shared_ptr<MemoryKeyStore> keys;
    if (store) {
        keys = std::make_shared<MemoryKeyStore>();
        if (store == 1)
            keys->stored = QByteArray(32, 'k');
    }
    VTScrobbleCredentials written(path, keys);
    written.listenBrainzToken = kToken;
    written.listenBrainzUser = QStringLiteral("listener");
    written.lastfmSessionKey = kSession;
    written.lastfmUser = QStringLiteral("lfm-user");
    QString error;
    QVERIFY2(written.save(&error), qPrintable(error));

    QFile file(path);
    QCOMPARE(file.permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(VTCookieCipher::isSealed(bytes), sealed);
    QCOMPARE(bytes.contains(kSession.toUtf8()), !sealed);
    QCOMPARE(written.isSealedOnDisk(), sealed);
    if (keys)
        QCOMPARE(keys->stores, 0);

    VTScrobbleCredentials read(path, keys);
    QVERIFY2(read.load(&error), qPrintable(error));
    QCOMPARE(read.listenBrainzToken, kToken);
    QCOMPARE(read.listenBrainzUser, QStringLiteral("listener"));
    QCOMPARE(read.lastfmSessionKey, kSession);
    QCOMPARE(read.lastfmUser, QStringLiteral("lfm-user"));
}

void TestScrobbleCredentials::sealedFileWithoutItsKey() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scrobble-credentials"));
    auto keys = std::make_shared<MemoryKeyStore>();
    keys->stored = QByteArray(32, 'k');
    VTScrobbleCredentials written(path, keys);
    written.lastfmSessionKey = kSession;
    QVERIFY(written.save());

    // The keyring is locked, or holds another key: nothing is read, and the error names nothing of
    // the contents.
    for (const bool otherKey : {false, true}) {
        keys->available = otherKey;
        keys->stored = QByteArray(32, 'x');
        VTScrobbleCredentials read(path, keys);
        read.lastfmSessionKey = QStringLiteral("stale");
        QString error;
        QVERIFY(!read.load(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!error.contains(kSession));
        QVERIFY(read.lastfmSessionKey.isEmpty());
    }
    // A missing file is no credentials at all.
    VTScrobbleCredentials none(dir.filePath(QStringLiteral("missing")), keys);
    QVERIFY(none.load());
    QVERIFY(none.listenBrainzToken.isEmpty());
}

QTEST_GUILESS_MAIN(TestScrobbleCredentials)
#include "test_scrobble_credentials.moc"
