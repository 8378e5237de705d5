// The cookie store with its key in a real Secret Service: a gnome-keyring-daemon of the test's own
// home, on a private session bus that starts no services.
#include "platform/secret/VTSecretServiceKeyStore.h"
#include "service/VTCookieCipher.h"
#include "service/VTCookieStore.h"

#include "VTTestHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <sys/stat.h>

namespace {

const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");
// Generous: the keyring daemon may be slow on a loaded machine, and no test here waits for it.
constexpr std::chrono::seconds kPatience{60};

// Built on the first call and kept for the whole run, so the returned pointer stays valid. The
// braces zero the remaining attributes, and the first one without a name ends the list. The schema
// name comes from the key store, so searches here look among the items it writes.
const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = VTSecretServiceKeyStore::kSchema;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// The table is made without destroy functions and only borrows the string literals, so
// unreferencing it frees the table alone. The casts are there because GLib takes untyped mutable
// pointers. The caller owns the table and must unreference it.
GHashTable* ourAttributes() {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("application"), const_cast<char*>("vantle"));
    g_hash_table_insert(attributes, const_cast<char*>("purpose"), const_cast<char*>("cookie-file-key"));
    return attributes;
}

// The keyring as another client sees it, through a connection of its own.
struct KeyringView {
    SecretService* service = nullptr;
    KeyringView() {
        // The session is what secrets are transferred through, so it is opened together with the
        // service. On failure the pointer stays null, which the destructor allows for.
        service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr,
                                           nullptr);
    }
    ~KeyringView() {
        if (service)
            g_object_unref(service);
    }
    // Label and secret of each of our items.
    QList<QPair<QString, QByteArray>> items() const {
        QList<QPair<QString, QByteArray>> found;
        GHashTable* attributes = ourAttributes();
        // SECRET_SEARCH_ALL matters for the tests that count items: without it the search stops at
        // one match, and a second key made by mistake would go unnoticed. The other two flags
        // unlock the matches and fetch their secrets along with them.
        GList* list = secret_service_search_sync(
            service, schema(), attributes,
            SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
            nullptr);
        g_hash_table_unref(attributes);
        for (GList* l = list; l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            gchar* label = secret_item_get_label(item);
            QByteArray secret;
            // An item whose secret could not be loaded is still listed, with an empty secret, so
            // the count stays right.
            if (SecretValue* value = secret_item_get_secret(item)) {
                gsize size = 0;
                const gchar* text = secret_value_get(value, &size);
                secret = QByteArray(text, qsizetype(size));
                secret_value_unref(value);
            }
            found.append({QString::fromUtf8(label), secret});
            g_free(label);
        }
        // The search result owns a reference to each item as well as the list itself, and this
        // releases both.
        g_list_free_full(list, g_object_unref);
        return found;
    }
    // The attributes are the same ones the search uses, and libsecret updates a stored item whose
    // attributes match. The given secret therefore takes the place of the present key instead of
    // lying beside it.
    bool store(const QByteArray& secret) const {
        SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
        GHashTable* attributes = ourAttributes();
        const bool ok = secret_service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                  "another key", value, nullptr, nullptr);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        return ok;
    }
    // True only when something was removed, so a caller that verifies the result also proves that
    // a key was there.
    bool clear() const {
        GHashTable* attributes = ourAttributes();
        const bool ok = secret_service_clear_sync(service, schema(), attributes, nullptr, nullptr);
        g_hash_table_unref(attributes);
        return ok;
    }
};

// Blocks for at most 30 seconds. A failed or timed-out call comes back as an error message, so
// callers look at the type before they read the arguments.
QDBusMessage serviceCall(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
}

// The daemon is up once its default keyring is the unlocked login keyring.
bool loginKeyringReady() {
    // startKeyring polls this while the daemon comes up, so every state that is not ready yet
    // gives false instead of failing the test.
    if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(kServiceName))
        return false;
    const QDBusMessage alias = serviceCall(QStringLiteral("/org/freedesktop/secrets"),
                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                           QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    // A reply alone is not enough: the default alias has to point at the login keyring, or new
    // items would go elsewhere.
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty() ||
        alias.arguments().first().value<QDBusObjectPath>().path() != kLogin)
        return false;
    const QDBusMessage locked =
        serviceCall(kLogin, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    // The Get method of the D-Bus properties interface wraps its value in a variant, hence the
    // QDBusVariant to unpack before the boolean can be read.
    return locked.type() == QDBusMessage::ReplyMessage && !locked.arguments().isEmpty() &&
           !locked.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool serviceOnBus() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kServiceName);
}

// A Secret Service that takes every call and never answers.
class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        // A delayed reply keeps Qt from answering for us, and returning true claims the message as
        // handled. With false, Qt would send an error at once and the caller would never reach its
        // time limit.
        message.setDelayedReply(true);
        return true;
    }
};

QNetworkCookie namedCookie(const QByteArray& name, const QByteArray& value) {
    QNetworkCookie c(name, value);
    c.setDomain(QStringLiteral(".douban.fm"));
    c.setPath(QStringLiteral("/"));
    // Without an expiration date this would be a session cookie, not one meant to outlast the
    // program.
    c.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    return c;
}

QNetworkCookie loginCookie(const QByteArray& value) {
    return namedCookie("dbcl2", value);
}

// A file that is missing or cannot be opened reads as empty, which isJson then refuses.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The last argument turns exceptions off, so bad input gives a discarded value. Empty input counts
// as no JSON too.
bool isJson(const QByteArray& bytes) {
    return !nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false)
                .is_discarded();
}

// Only the permission bits are kept, without the file type. A failed stat gives 0, which cannot
// equal the 0600 the tests expect.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

// Every test runs in a fresh home with cookies.json in its data folder. A test that needs a
// keyring calls startKeyring first, then started once for each program start it plays through.
// Cookies and keys pass from one start to the next only through the file and the keyring, since
// each start builds new objects.
class TestSecretService : public QObject {
    Q_OBJECT

    std::unique_ptr<VTTestHome> home_;
    std::unique_ptr<QProcess> daemon_;
    QString file_;

    void startKeyring() {
        daemon_ = std::make_unique<QProcess>();
        daemon_->setProgram(QStringLiteral("gnome-keyring-daemon"));
        // The password on standard input creates and unlocks the login keyring of the home.
        daemon_->setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                               QStringLiteral("--components=secrets")});
        daemon_->setStandardOutputFile(QProcess::nullDevice());
        daemon_->start();
        QVERIFY2(daemon_->waitForStarted(), "gnome-keyring-daemon cannot run");
        daemon_->write("test password");
        // Closing the channel marks the end of the password; the daemon reads its standard input
        // until then.
        daemon_->closeWriteChannel();
        // A running process is not yet a usable keyring, so this polls for up to 60 seconds until
        // the login keyring is the default and unlocked.
        QTRY_VERIFY_WITH_TIMEOUT(loginKeyringReady(), std::chrono::milliseconds(kPatience).count());
    }

    // Does nothing when no daemon runs, so cleanup may call it after any test, including those
    // that never started one or have already stopped it.
    void stopKeyring() {
        if (!daemon_)
            return;
        daemon_->terminate();
        daemon_->waitForFinished(30000);
        daemon_.reset();
        // The bus may drop the name a little after the process has ended. Waiting for that keeps
        // the next startKeyring from taking the old owner for the new daemon.
        QTRY_VERIFY_WITH_TIMEOUT(!serviceOnBus(), std::chrono::milliseconds(kPatience).count());
    }

    void lockLoginKeyring() {
        const QDBusMessage reply = serviceCall(
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
            QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)})});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The reply only says that the call went through; asking for the state again shows that
        // the keyring is really locked.
        QVERIFY(!loginKeyringReady());
    }

    // Plays one start of the program: a new store with a new key store on the same file. Both are
    // set before load, which needs the path to read and the key to open a sealed file. The result
    // of load is passed out only when the caller asks for it.
    std::unique_ptr<VTCookieStore> started(bool* loaded = nullptr) {
        auto store = std::make_unique<VTCookieStore>();
        store->setStorageFile(file_);
        store->setKeyStore(std::make_shared<VTSecretServiceKeyStore>(kPatience));
        const bool ok = store->load();
        if (loaded)
            *loaded = ok;
        return store;
    }

private Q_SLOTS:
    // With a Secret Service already on the bus, the tests would read, replace and delete keys in a
    // keyring that is not their own.
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a private session bus");
        QVERIFY2(!serviceOnBus(), "the private bus already has a Secret Service");
    }

    void init() {
        home_ = std::make_unique<VTTestHome>();
        file_ = home_->dataFolder() + QStringLiteral("/cookies.json");
    }

    void cleanup() {
        // The daemon goes first, because its keyring files lie in the home that the next line
        // removes.
        stopKeyring();
        home_.reset();
    }

    void cookiesRoundTripWithTheKeyInTheKeyring() {
        startKeyring();
        // The store is a temporary that is gone at the end of this statement, so the checks below
        // see what it left on disk.
        started()->setCookie(loginCookie("\"4711:logintoken\""));
        const QByteArray onDisk = contents(file_);
        QVERIFY(VTCookieCipher::isSealed(onDisk));
        QVERIFY(!isJson(onDisk));
        for (const QByteArray& text : {QByteArray("dbcl2"), QByteArray("logintoken")}) {
            QVERIFY(!onDisk.contains(text));
            // A plain file holds cookie values in base64, so looking for the bare text alone would
            // miss an unsealed value.
            QVERIFY(!onDisk.contains(text.toBase64()));
        }
        QCOMPARE(modeOf(file_), mode_t(0600));

        const auto items = KeyringView().items();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().first, QString::fromLatin1(VTSecretServiceKeyStore::kLabel));
        QCOMPARE(items.first().second.size(), qsizetype(64));
        // fromHex skips characters that are no hex digits, so only lower-case hex survives the way
        // there and back unchanged. The 64 digits stand for a 32-byte key.
        QVERIFY(QByteArray::fromHex(items.first().second).toHex() == items.first().second);

        bool loaded = false;
        auto restarted = started(&loaded);
        QVERIFY(loaded);
        QCOMPARE(restarted->allCookies().size(), 1);
        QCOMPARE(restarted->allCookies().first().value(), QByteArray("\"4711:logintoken\""));
        QCOMPARE(KeyringView().items().size(), 1); // the key was found, not made again
    }

    void plainFileIsSealedOnLoad() {
        {
            VTCookieStore older; // as versions without a key store wrote it
            older.setStorageFile(file_);
            older.setCookie(loginCookie("plaintoken"));
        }
        QVERIFY(isJson(contents(file_)));
        startKeyring();
        bool loaded = false;
        auto store = started(&loaded);
        QVERIFY(loaded);
        QCOMPARE(store->allCookies().first().value(), QByteArray("plaintoken"));
        // No cookie has been set since the load, so the load itself must have sealed the file.
        QVERIFY(VTCookieCipher::isSealed(contents(file_)));
        QVERIFY(!contents(file_).contains(QByteArray("plaintoken").toBase64()));
        QCOMPARE(KeyringView().items().size(), 1);
        // Another start proves that the newly sealed file can be opened again with the stored key.
        QCOMPARE(started()->allCookies().first().value(), QByteArray("plaintoken"));
    }

    void unreadableFileLogsOut_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("tampered") << "tampered";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("another key in the keyring") << "wrong key";
        QTest::newRow("key deleted from the keyring") << "key deleted";
    }
    // Logged out without a crash, the file kept; the next login's write replaces it.
    void unreadableFileLogsOut() {
        QFETCH(QString, damage);
        startKeyring();
        started()->setCookie(loginCookie("oldtoken"));
        QByteArray bytes = contents(file_);
        QVERIFY(VTCookieCipher::isSealed(bytes));
        if (damage == QLatin1String("tampered"))
            bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
        else if (damage == QLatin1String("truncated"))
            bytes.truncate(bytes.size() / 2);
        // The two keyring rows leave the bytes as they were, so only the tampered and truncated
        // rows rewrite the file.
        if (bytes != contents(file_)) {
            QFile file(file_);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        // Sixty-four times the letter a has the length and the digits of a real key. The load must
        // therefore fail because the key does not fit the file, not because the key is malformed.
        if (damage == QLatin1String("wrong key"))
            QVERIFY(KeyringView().store(QByteArray(64, 'a')));
        else if (damage == QLatin1String("key deleted"))
            QVERIFY(KeyringView().clear());

        // Starts as true, so the false checked below can only come from load.
        bool loaded = true;
        auto store = started(&loaded);
        QVERIFY(!loaded);
        QVERIFY(store->allCookies().isEmpty());
        QCOMPARE(contents(file_), bytes);

        store->setCookie(loginCookie("newtoken"));
        // The old login cannot be recovered here, so this write may replace the file, unlike in
        // unavailableKeyringKeepsSealedFile.
        QVERIFY(contents(file_) != bytes);
        bool reloaded = false;
        auto restarted = started(&reloaded);
        QVERIFY(reloaded);
        // Exactly one cookie: the old login must not come back beside the new one.
        QCOMPARE(restarted->allCookies().size(), 1);
        QCOMPARE(restarted->allCookies().first().value(), QByteArray("newtoken"));
    }

    void unavailableKeyringKeepsSealedFile_data() {
        QTest::addColumn<QString>("unavailable");
        QTest::newRow("keyring locked") << "locked";
        QTest::newRow("Secret Service stopped") << "stopped";
    }
    // The saved login survives a start while its keyring cannot be asked: the cookies set meanwhile
    // are not written over it, and join it once the keyring is back.
    void unavailableKeyringKeepsSealedFile() {
        QFETCH(QString, unavailable);
        startKeyring();
        started()->setCookie(loginCookie("oldtoken"));
        const QByteArray sealed = contents(file_);
        QVERIFY(VTCookieCipher::isSealed(sealed));
        // When locked, the service still answers but its keyring is closed; when stopped, nobody
        // owns the bus name at all. Neither may be taken for a key that does not exist, or the
        // saved login would be overwritten.
        if (unavailable == QLatin1String("locked"))
            lockLoginKeyring();
        else
            stopKeyring();

        bool loaded = true;
        auto store = started(&loaded);
        QVERIFY(!loaded);
        QVERIFY(store->allCookies().isEmpty());
        // With no interval to wait out, the next writes may ask for the key again at once.
        store->setKeyRetryInterval(std::chrono::milliseconds(0));
        store->setCookie(namedCookie("bid", "browserid"));
        // The new cookie lives only in memory for now, and the file must stay the same byte for
        // byte.
        QCOMPARE(contents(file_), sealed);

        // In the stopped row this call does nothing; in the locked row it ends the locked daemon.
        // The home is the same, so the new daemon opens the keyring that already holds the key.
        stopKeyring();
        startKeyring(); // the login keyring unlocked again
        // This write finds the key again and has to merge three sources: the login from the sealed
        // file, the cookie set while the keyring was away, and this one.
        store->setCookie(namedCookie("ck", "later"));
        const QByteArray onDisk = contents(file_);
        QVERIFY(VTCookieCipher::isSealed(onDisk));
        QVERIFY(onDisk != sealed);
        QCOMPARE(KeyringView().items().size(), 1); // the same key

        bool reloaded = false;
        auto restarted = started(&reloaded);
        QVERIFY(reloaded);
        QStringList names;
        for (const QNetworkCookie& c : restarted->allCookies())
            names << QString::fromLatin1(c.name() + '=' + c.value());
        // Sorted because the order of the cookies is not part of what is tested.
        names.sort();
        QCOMPARE(names, (QStringList{"bid=browserid", "ck=later", "dbcl2=oldtoken"}));
    }

    // Without a Secret Service the file is the owner-only JSON file it always was.
    void noSecretServiceKeepsPlainFile() {
        // No keyring was started, so nobody owns the service name on the private bus.
        started()->setCookie(loginCookie("plaintoken"));
        const QByteArray onDisk = contents(file_);
        QVERIFY(isJson(onDisk));
        QVERIFY(onDisk.contains(QByteArray("plaintoken").toBase64()));
        QCOMPARE(modeOf(file_), mode_t(0600));
        QCOMPARE(started()->allCookies().first().value(), QByteArray("plaintoken"));
    }

    // A service that never answers costs the time limit, not the start.
    void silentServiceIsUnavailable() {
        SilentService silent;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object is registered before the name, so a call that reaches the name always finds
        // its handler. SubPath makes it take calls to all paths below as well.
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                          QDBusConnection::SubPath));
        QVERIFY(bus.registerService(kServiceName));
        // The limit is really used up here, so it is 300 milliseconds and not the 60 seconds of
        // kPatience.
        VTSecretServiceKeyStore keys(std::chrono::milliseconds(300));
        VTSecretKey key;
        QString reason;
        QCOMPARE(keys.lookupKey(key, &reason), VTSecretKeyStore::Status::Unavailable);
        QVERIFY2(reason.contains(QLatin1String("no answer")), qPrintable(reason));
        QVERIFY(!key.isValid());
        // Storing must give up in the same way and report failure, not hang.
        QVERIFY(!keys.storeKey(VTCookieCipher::newKey(), &reason));
        // Both registrations are withdrawn before the silent service leaves scope, and later tests
        // need the name to be free.
        bus.unregisterService(kServiceName);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
    }
};

QTEST_GUILESS_MAIN(TestSecretService)
#include "test_secret_service.moc"
