// The cookie file sealed under a key from a key store, against a key store in memory (the real
// Secret Service is tested in tests/platform/secret).
#include "service/VTCookieCipher.h"
#include "service/VTCookieStore.h"

#include "VTStreamCapture.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

// A key store in memory: holds at most one key; can be made unavailable (as a locked keyring or
// a service that does not answer). Counts the calls, so a test sees when it is asked.
class MemoryKeyStore : public VTSecretKeyStore {
public:
    Status lookupKey(VTSecretKey& key, QString* reason) override {
        ++lookups;
        if (onLookup)
            onLookup();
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
    bool storeKey(const VTSecretKey& key, QString* reason) override {
        ++stores;
        if (!available) {
            *reason = QStringLiteral("unavailable in the test");
            return false;
        }
        stored = QByteArray(reinterpret_cast<const char*>(key.data()), VTSecretKey::kBytes);
        return true;
    }
    QByteArray stored;
    bool available = true;
    int lookups = 0;
    int stores = 0;
    std::function<void()> onLookup; // runs on the caller's thread, inside the lookup
};

QNetworkCookie loginCookie(const QByteArray& name, const QByteArray& value) {
    QNetworkCookie c(name, value);
    c.setDomain(QStringLiteral(".douban.fm"));
    c.setPath(QStringLiteral("/"));
    c.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    return c;
}

QStringList names(const QList<QNetworkCookie>& cookies) {
    QStringList list;
    for (const auto& c : cookies)
        list << QString::fromLatin1(c.name());
    return list;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

bool isJson(const QByteArray& bytes) {
    return !nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false)
                .is_discarded();
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

class TestCookieStoreSealed : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString file_;
    std::shared_ptr<MemoryKeyStore> keys_;

    // A store as the program has it after start-up: storage file, key store, loaded.
    std::unique_ptr<VTCookieStore> started(std::shared_ptr<VTSecretKeyStore> keys, bool* loaded = nullptr) {
        auto store = std::make_unique<VTCookieStore>();
        store->setStorageFile(file_);
        if (keys)
            store->setKeyStore(std::move(keys));
        const bool ok = store->load();
        if (loaded)
            *loaded = ok;
        return store;
    }

    // A sealed file holding the cookie dbcl2, as a login leaves it.
    void writeSealedLogin() {
        auto store = started(keys_);
        store->setCookie(loginCookie("dbcl2", "\"12345:secretvalue\""));
        QVERIFY(VTCookieCipher::isSealed(contents(file_)));
    }

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        file_ = dir_->filePath(QStringLiteral("cookies.json"));
        keys_ = std::make_shared<MemoryKeyStore>();
    }

    void roundTripAcrossInstances() {
        writeSealedLogin();
        QCOMPARE(keys_->stores, 1); // the first write made the key
        const QByteArray onDisk = contents(file_);
        QVERIFY(!isJson(onDisk));
        QVERIFY(!onDisk.contains("dbcl2"));
        QVERIFY(!onDisk.contains("secretvalue"));
        QVERIFY(!onDisk.contains(QByteArray("secretvalue").toBase64()));
        QVERIFY(!onDisk.contains(QByteArray("dbcl2").toBase64()));
        QCOMPARE(modeOf(file_), mode_t(0600));

        bool loaded = false;
        auto restarted = started(keys_, &loaded);
        QVERIFY(loaded);
        QCOMPARE(names(restarted->allCookies()), QStringList{"dbcl2"});
        QVERIFY(!restarted->takeLoginLostReason());
        QCOMPARE(restarted->allCookies().first().value(), QByteArray("\"12345:secretvalue\""));
        QCOMPARE(keys_->stores, 1); // the key was reused, not replaced
    }

    void everyWriteHasItsOwnNonce() {
        writeSealedLogin();
        const QByteArray first = contents(file_);
        auto store = started(keys_);
        store->setCookie(loginCookie("ck", "abc"));
        store->deleteCookie(loginCookie("ck", "abc"));
        const QByteArray again = contents(file_);
        QCOMPARE(again.size(), first.size());
        QVERIFY(again != first);
    }

    void plainFileIsSealedOnLoad() {
        started(nullptr)->setCookie(loginCookie("dbcl2", "plainvalue"));
        QVERIFY(isJson(contents(file_))); // as older versions wrote it

        bool loaded = false;
        auto migrated = started(keys_, &loaded);
        QVERIFY(loaded);
        QCOMPARE(names(migrated->allCookies()), QStringList{"dbcl2"});
        const QByteArray onDisk = contents(file_);
        QVERIFY(VTCookieCipher::isSealed(onDisk));
        QVERIFY(!onDisk.contains("plainvalue"));
        QCOMPARE(modeOf(file_), mode_t(0600));
        QCOMPARE(names(started(keys_)->allCookies()), QStringList{"dbcl2"});
    }

    void undecryptableFileLogsOut_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("tampered") << "tampered";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("cut to the header") << "header";
        QTest::newRow("later version") << "version";
        QTest::newRow("wrong key") << "wrong key";
        QTest::newRow("key gone") << "key gone";
        QTest::newRow("no key store") << "no key store";
    }
    // Logged out, no crash, the file kept as it is; the next login's write replaces it.
    void undecryptableFileLogsOut() {
        QFETCH(QString, damage);
        writeSealedLogin();
        QByteArray bytes = contents(file_);
        std::shared_ptr<VTSecretKeyStore> keys = keys_;
        if (damage == QLatin1String("tampered"))
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x20);
        else if (damage == QLatin1String("truncated"))
            bytes.chop(1);
        else if (damage == QLatin1String("header"))
            bytes.truncate(VTCookieCipher::kHeaderBytes);
        else if (damage == QLatin1String("version"))
            bytes[VTCookieCipher::kMagicBytes] = char(9);
        else if (damage == QLatin1String("wrong key"))
            keys_->stored = QByteArray(VTSecretKey::kBytes, 'w');
        else if (damage == QLatin1String("key gone"))
            keys_->stored.clear();
        else
            keys.reset();
        writeFile(file_, bytes);

        bool loaded = true;
        auto store = started(keys, &loaded);
        QVERIFY(!loaded);
        QVERIFY(store->allCookies().isEmpty());
        QCOMPARE(contents(file_), bytes);
        // The lost login is there to be told once, with why.
        const std::optional<QString> lost = store->takeLoginLostReason();
        QVERIFY(lost && !lost->isEmpty());
        QVERIFY(!store->takeLoginLostReason());

        store->setCookie(loginCookie("dbcl2", "newlogin"));
        QVERIFY(contents(file_) != bytes);
        QVERIFY(!contents(file_).contains("newlogin") || !keys);
        bool reloaded = false;
        auto restarted = started(keys, &reloaded);
        QVERIFY(reloaded);
        QCOMPARE(restarted->allCookies().first().value(), QByteArray("newlogin"));
    }

    void unavailableKeyStoreKeepsSealedFile_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("restored"); // the cookies of the next start, sorted
        QTest::newRow("locked all along") << "nothing" << QStringList{"dbcl2"};
        QTest::newRow("unlocked later") << "unlock" << QStringList{"bid", "ck", "dbcl2"};
        QTest::newRow("logged out meanwhile") << "logout" << QStringList{"bid", "ck"};
        QTest::newRow("login deleted by the server") << "expired" << QStringList{"bid", "ck"};
        QTest::newRow("key gone once unlocked") << "key gone" << QStringList{"bid", "ck"};
        QTest::newRow("another key once unlocked") << "wrong key" << QStringList{"bid", "ck"};
    }
    // A locked keyring at start: the saved login is not replaced by the cookies of this run; they
    // wait in memory, and join it once the key store answers.
    void unavailableKeyStoreKeepsSealedFile() {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, restored);
        writeSealedLogin();
        const QByteArray sealed = contents(file_);
        keys_->available = false;
        VTStreamCapture log(VTStreamCapture::StandardError);
        bool loaded = true;
        auto store = started(keys_, &loaded);
        QVERIFY(!loaded);
        QVERIFY(store->allCookies().isEmpty());
        QVERIFY(store->takeLoginLostReason());
        const int lookupsAtStart = keys_->lookups;
        const bool retrying = meanwhile != QLatin1String("nothing");
        if (retrying)
            store->setKeyRetryInterval(std::chrono::milliseconds(0));

        QNetworkCookie bid = loginCookie("bid", "browserid");
        bid.setDomain(QStringLiteral(".douban.com"));
        store->setCookie(bid); // the first persistent cookie a server sets
        store->setCookie(loginCookie("ll", "118281"));
        QCOMPARE(contents(file_), sealed);
        QCOMPARE(names(store->allCookies()), (QStringList{"bid", "ll"}));
        store->deleteCookie(loginCookie("ll", "118281"));
        if (meanwhile == QLatin1String("logout"))
            store->deleteCookiesWithDomain(QStringLiteral(".douban.fm"));
        else if (meanwhile == QLatin1String("expired")) {
            QNetworkCookie gone = loginCookie("dbcl2", "");
            gone.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(-1));
            store->setCookie(gone);
        }
        QCOMPARE(contents(file_), sealed);
        const QByteArray kept = log.text();
        QCOMPARE(kept.count("is kept until the secret store can open it"), 1);
        QVERIFY(!kept.contains("browserid") && !kept.contains("secretvalue"));

        if (retrying)
            keys_->available = true;
        if (meanwhile == QLatin1String("key gone"))
            keys_->stored.clear();
        else if (meanwhile == QLatin1String("wrong key"))
            keys_->stored = QByteArray(VTSecretKey::kBytes, 'w');
        QNetworkCookie ck = loginCookie("ck", "later");
        ck.setDomain(QStringLiteral(".douban.com"));
        store->setCookie(ck);
        QStringList now = names(store->allCookies());
        now.sort();
        if (retrying) {
            QVERIFY(contents(file_) != sealed);
            QVERIFY(VTCookieCipher::isSealed(contents(file_)));
            QCOMPARE(now, restored); // the saved login is back in this run too
        } else {
            QCOMPARE(contents(file_), sealed);
            QCOMPARE(keys_->lookups, lookupsAtStart); // not asked again within the retry interval
            QCOMPARE(now, (QStringList{"bid", "ck"}));
        }

        keys_->available = true;
        bool reloaded = false;
        auto restarted = started(keys_, &reloaded);
        QVERIFY(reloaded);
        QStringList next = names(restarted->allCookies());
        next.sort();
        QCOMPARE(next, restored);
        if (restored.contains(QStringLiteral("dbcl2")))
            QCOMPARE(restarted->cookiesForUrl(QUrl(QStringLiteral("https://douban.fm/"))).first().value(),
                     QByteArray("\"12345:secretvalue\""));
    }

    // No secret store: the owner-only JSON file as always, and the store is asked once only.
    void unavailableKeyStoreKeepsPlainFile() {
        keys_->available = false;
        auto store = started(keys_);
        store->setCookie(loginCookie("dbcl2", "plainvalue"));
        store->setCookie(loginCookie("ck", "second"));
        QCOMPARE(keys_->lookups, 1);
        const QByteArray onDisk = contents(file_);
        QVERIFY(isJson(onDisk));
        QVERIFY(onDisk.contains(QByteArray("plainvalue").toBase64()));
        QCOMPARE(modeOf(file_), mode_t(0600));
        QCOMPARE(names(started(nullptr)->allCookies()), (QStringList{"dbcl2", "ck"}));
    }

    // The start-up goes on while the key store is asked; the first use of the store waits.
    void loadingInBackground() {
        writeSealedLogin();
        std::promise<void> answer;
        std::shared_future<void> answered = answer.get_future().share();
        keys_->onLookup = [answered] { answered.wait(); };
        VTCookieStore store;
        store.setStorageFile(file_);
        store.setKeyStore(keys_);
        store.startLoading(); // returns with the key store still silent
        std::thread reader([answer = std::move(answer)]() mutable { answer.set_value(); });
        QCOMPARE(names(store.allCookies()), QStringList{"dbcl2"});
        reader.join();
    }

    // Nothing stored and nothing persistent written: the key store is never asked.
    void keyStoreNotAskedWithoutFile() {
        auto store = started(keys_);
        QNetworkCookie start("start", "1g2g3");
        start.setDomain(QStringLiteral("douban.fm"));
        store->setCookie(start); // a session cookie
        QCOMPARE(keys_->lookups, 0);
        QCOMPARE(keys_->stores, 0);
        QVERIFY(!QFile::exists(file_));
    }
};

QTEST_GUILESS_MAIN(TestCookieStoreSealed)
#include "test_cookie_store_sealed.moc"
