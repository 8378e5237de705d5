/*
 * Tests VTCookieStore from the outside: cookies go in through response headers or setCookie() and
 * come out through cookiesForUrl(), allCookies() or a second store on the same file. The cases in
 * memory cover domain, path, scheme and expiry rules, ordering, and replacement. The cases on disk
 * give a store its file first, change its cookies, then load that file into another instance, as a
 * restart would. No case calls a save step, so the store has to write its changes by itself.
 */
#include "service/VTCookieStore.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// Wraps the raw field in a one-entry header list, so the store under test does the parsing of the
// attributes.
QList<QPair<QByteArray, QByteArray>> setCookie(const QByteArray& value) {
    return {{QByteArrayLiteral("Set-Cookie"), value}};
}

// The C locale keeps day and month names English on any machine. 'GMT' is quoted, so it is plain
// text and converts nothing: without toUTC(), 14:00 at UTC+2 would be sent as 14:00 GMT, two hours
// late.
QByteArray httpDate(const QDateTime& when) {
    return QLocale::c().toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// Without a valid expiry the date stays unset, which makes a session cookie. The domain is taken
// as given, and a leading dot matters: ".douban.fm" covers subdomains, "douban.fm" is the host
// alone.
QNetworkCookie cookie(const QByteArray& name, const QByteArray& value, const QString& domain,
                      const QString& path = QStringLiteral("/"), const QDateTime& expires = {}) {
    QNetworkCookie c(name, value);
    c.setDomain(domain);
    c.setPath(path);
    if (expires.isValid())
        c.setExpirationDate(expires);
    return c;
}

// Keeps the order of the input, so comparing the result with a list checks the order as well as
// the content.
QStringList names(const QList<QNetworkCookie>& cookies) {
    QStringList list;
    for (const auto& c : cookies)
        list << QString::fromLatin1(c.name());
    return list;
}
} // namespace

class TestCookieStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In each row, a response from "from" sets the cookie in "field", and "sent" tells whether a
    // request to "to" must carry it.
    void matching_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("sent");

        QTest::newRow("host-only cookie goes back to its host")
            << "http://douban.fm/j/login" << QByteArray("a=1; Path=/") << "http://douban.fm/x" << true;
        QTest::newRow("host-only cookie skips subdomains")
            << "http://douban.fm/" << QByteArray("a=1; Path=/") << "http://www.douban.fm/" << false;
        QTest::newRow("domain cookie covers subdomains")
            << "http://douban.fm/" << QByteArray("a=1; Domain=douban.fm; Path=/") << "http://www.douban.fm/"
            << true;
        QTest::newRow("domain cookie covers its own host")
            << "http://www.douban.fm/" << QByteArray("a=1; Domain=.douban.fm; Path=/") << "http://douban.fm/"
            << true;
        QTest::newRow("domain matching ignores case")
            << "http://douban.fm/" << QByteArray("a=1; Domain=DOUBAN.FM; Path=/") << "http://www.douban.fm/"
            << true;
        // "notdouban.fm" ends in "douban.fm" as text, but the character before the match is 't',
        // not a dot.
        QTest::newRow("suffix is not a subdomain")
            << "http://douban.fm/" << QByteArray("a=1; Domain=douban.fm; Path=/") << "http://notdouban.fm/"
            << false;
        // The target is the very domain the cookie names, so it would be sent if it had been
        // stored. The row can only pass if the store refuses it when it is set.
        QTest::newRow("foreign domain refused")
            << "http://douban.fm/" << QByteArray("a=1; Domain=example.com; Path=/") << "http://example.com/"
            << false;
        // Both hosts do end in ".com", so a plain suffix check would accept this cookie and send
        // it to unrelated sites.
        QTest::newRow("public suffix refused")
            << "http://www.douban.com/" << QByteArray("a=1; Domain=com; Path=/") << "http://other.com/"
            << false;
        QTest::newRow("path prefix at a slash")
            << "http://douban.fm/" << QByteArray("a=1; Path=/j") << "http://douban.fm/j/mine" << true;
        QTest::newRow("path equal") << "http://douban.fm/" << QByteArray("a=1; Path=/j")
                                    << "http://douban.fm/j" << true;
        // "/jx" begins with "/j", but the next character is 'x' instead of a slash, so it is a
        // sibling and not a child.
        QTest::newRow("path prefix not at a slash")
            << "http://douban.fm/" << QByteArray("a=1; Path=/j") << "http://douban.fm/jx" << false;
        QTest::newRow("path above the cookie's")
            << "http://douban.fm/" << QByteArray("a=1; Path=/j/") << "http://douban.fm/j" << false;
        // With no Path attribute, the path is the request's up to its last slash:
        // "/j/mine/playlist" gives "/j/mine".
        QTest::newRow("default path is the request's directory")
            << "http://douban.fm/j/mine/playlist" << QByteArray("a=1") << "http://douban.fm/j/mine/other"
            << true;
        QTest::newRow("default path excludes siblings")
            << "http://douban.fm/j/mine/playlist" << QByteArray("a=1") << "http://douban.fm/j/other" << false;
        QTest::newRow("secure cookie over https")
            << "https://douban.fm/" << QByteArray("a=1; Path=/; Secure") << "https://douban.fm/" << true;
        QTest::newRow("secure cookie not over http")
            << "https://douban.fm/" << QByteArray("a=1; Path=/; Secure") << "http://douban.fm/" << false;
        QTest::newRow("expired cookie not sent")
            << "http://douban.fm/" << QByteArray("a=1; Path=/; Expires=Thu, 01 Jan 2004 00:00:00 GMT")
            << "http://douban.fm/" << false;
        // Ports play no part in cookie matching, so 8080 and 9090 count as the same host.
        QTest::newRow("ip host, any port")
            << "http://127.0.0.1:8080/" << QByteArray("a=1; Path=/") << "http://127.0.0.1:9090/" << true;
        // "0.0.1" is a dotted suffix of both addresses, yet an IP address has no parent domain.
        // Treating it as a name would send the cookie to another machine.
        QTest::newRow("ip host refuses a domain")
            << "http://127.0.0.1/" << QByteArray("a=1; Domain=0.0.1; Path=/") << "http://1.0.0.1/" << false;
        // Host and path match here, so the scheme alone must hold the cookie back.
        QTest::newRow("not sent to other schemes")
            << "http://douban.fm/" << QByteArray("a=1; Path=/") << "ftp://douban.fm/" << false;
    }
    void matching() {
        QFETCH(QString, from);
        QFETCH(QByteArray, field);
        QFETCH(QString, to);
        QFETCH(bool, sent);
        // A new store for each row, with no storage file, keeps cookies of one row out of the
        // next.
        VTCookieStore store;
        store.setCookiesFromResponseHeaders(setCookie(field), QUrl(from));
        QCOMPARE(store.cookiesForUrl(QUrl(to)).size(), sent ? 1 : 0);
    }

    void longestPathFirst() {
        VTCookieStore store;
        // The three paths all match the request below. They are added as root, deep, mid, so
        // neither the order of insertion nor its reverse gives the expected result.
        store.setCookie(cookie("root", "1", QStringLiteral(".douban.fm"), QStringLiteral("/")));
        store.setCookie(cookie("deep", "1", QStringLiteral(".douban.fm"), QStringLiteral("/j/mine")));
        store.setCookie(cookie("mid", "1", QStringLiteral(".douban.fm"), QStringLiteral("/j")));
        QCOMPARE(names(store.cookiesForUrl(QUrl(QStringLiteral("https://douban.fm/j/mine/playlist")))),
                 (QStringList{"deep", "mid", "root"}));
    }

    void sameIdentifierReplacesAndExpiredDeletes() {
        VTCookieStore store;
        const QUrl url(QStringLiteral("https://douban.fm/"));
        store.setCookiesFromResponseHeaders(setCookie("bid=old; Path=/"), url);
        store.setCookiesFromResponseHeaders(setCookie("bid=new; Path=/"), url);
        // Name, domain and path identify a cookie. Both headers agree on all three, so the second
        // value takes the place of the first.
        QCOMPARE(store.allCookies().size(), 1);
        QCOMPARE(store.allCookies().first().value(), QByteArray("new"));
        // A different path is a different cookie.
        store.setCookiesFromResponseHeaders(setCookie("bid=other; Path=/j"), url);
        QCOMPARE(store.allCookies().size(), 2);
        // A server deletes a cookie by setting it expired.
        store.setCookiesFromResponseHeaders(setCookie("bid=; Path=/; Expires=Thu, 01 Jan 2004 00:00:00 GMT"),
                                            url);
        // The expired header has Path=/, so it removes only the cookie whose value was "new". The
        // one under /j stays.
        QCOMPARE(store.allCookies().size(), 1);
        QCOMPARE(store.allCookies().first().path(), QStringLiteral("/j"));
    }

    void setCookieRequiresDomain() {
        VTCookieStore store;
        // Unlike the header route, setCookie() gets no URL from which a missing domain could be
        // filled in, so the cookie is dropped.
        store.setCookie(cookie("a", "1", QString()));
        QVERIFY(store.allCookies().isEmpty());
    }

    void persistentCookiesSurviveRestart() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("cookies.json"));
        const QDateTime expires = QDateTime::currentDateTimeUtc().addDays(30);
        {
            // The inner block destroys this store before the next one reads the file, as the end
            // of a process would.
            VTCookieStore store;
            store.setStorageFile(file);
            QVERIFY(store.load()); // absent file: nothing to load, not an error
            // The value holds quotes, a colon and a semicolon. A semicolon ends the value in a
            // Set-Cookie field, so a file format that wrote it unescaped in that form would cut it
            // short.
            QNetworkCookie kept =
                cookie("dbcl2", "\"12:ab;c\"", QStringLiteral(".douban.fm"), QStringLiteral("/j"), expires);
            kept.setSecure(true);
            kept.setHttpOnly(true);
            store.setCookie(kept);
            store.setCookie(cookie("start", "1g2g3", QStringLiteral(".douban.fm"))); // session cookie
            QCOMPARE(store.allCookies().size(), 2);
        }
        VTCookieStore restarted;
        restarted.setStorageFile(file);
        QVERIFY(restarted.load());
        const QList<QNetworkCookie> all = restarted.allCookies();
        // "start" has no expiry date and ends with the first store, so only "dbcl2" comes back.
        QCOMPARE(names(all), QStringList{"dbcl2"});
        const QNetworkCookie& c = all.first();
        QCOMPARE(c.value(), QByteArray("\"12:ab;c\""));
        QCOMPARE(c.domain(), QStringLiteral(".douban.fm"));
        QCOMPARE(c.path(), QStringLiteral("/j"));
        QVERIFY(c.isSecure());
        QVERIFY(c.isHttpOnly());
        // Compared in whole seconds, because the current time carries milliseconds that the file
        // need not keep.
        QCOMPARE(c.expirationDate().toSecsSinceEpoch(), expires.toSecsSinceEpoch());
    }

    void fileIsOwnerOnly() {
        QTemporaryDir dir;
        // The directory "sub" does not exist yet, so the store has to create it before it can
        // write.
        const QString file = dir.filePath(QStringLiteral("sub/cookies.json"));
        // Under umask 022, a file created with 0666 would end up as 0644. Finding 0600 below
        // therefore shows that the store narrows the mode itself. The umask belongs to the whole
        // process, so it is put back straight after the write.
        const mode_t old = ::umask(022);
        VTCookieStore store;
        store.setStorageFile(file);
        store.setCookiesFromResponseHeaders(
            setCookie("ck=1; Path=/; Expires=" + httpDate(QDateTime::currentDateTimeUtc().addDays(1))),
            QUrl(QStringLiteral("https://douban.fm/")));
        ::umask(old);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The mask strips the file type bits from st_mode and leaves the permissions.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    void expiredOnDiskNotLoaded() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("cookies.json"));
        {
            VTCookieStore store;
            store.setStorageFile(file);
            // Still valid when it is set, since a cookie that had already expired would count as a
            // deletion. It runs out only during the wait below.
            store.setCookie(cookie("soon", "1", QStringLiteral(".douban.fm"), QStringLiteral("/"),
                                   QDateTime::currentDateTimeUtc().addSecs(1)));
            store.setCookie(cookie("later", "1", QStringLiteral(".douban.fm"), QStringLiteral("/"),
                                   QDateTime::currentDateTimeUtc().addDays(1)));
        }
        // 1100 ms outlasts the one-second lifetime of "soon" with a small margin, while "later"
        // has a day left.
        QTest::qWait(1100);
        VTCookieStore restarted;
        restarted.setStorageFile(file);
        QVERIFY(restarted.load());
        QCOMPARE(names(restarted.allCookies()), QStringList{"later"});
    }

    void deleteByExactDomain() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("cookies.json"));
        const QDateTime expires = QDateTime::currentDateTimeUtc().addDays(1);
        {
            VTCookieStore store;
            store.setStorageFile(file);
            store.setCookie(cookie("a", "1", QStringLiteral(".douban.fm"), QStringLiteral("/"), expires));
            store.setCookie(cookie("b", "1", QStringLiteral(".douban.fm"), QStringLiteral("/j"), expires));
            store.setCookie(cookie("c", "1", QStringLiteral("douban.fm"), QStringLiteral("/"), expires));
            store.setCookie(cookie("d", "1", QStringLiteral(".www.douban.fm"), QStringLiteral("/"), expires));
            // Only "a" and "b" have exactly this domain, and their different paths don't matter.
            // "c" lacks the dot and "d" belongs to a subdomain, so both stay.
            QCOMPARE(store.deleteCookiesWithDomain(QStringLiteral(".douban.fm")), 2);
            QCOMPARE(names(store.allCookies()), (QStringList{"c", "d"}));
            // The cookie passed in has an empty value and no expiry, yet it matches "c": name,
            // domain and path are enough. The second call finds nothing and says so by returning
            // false.
            QVERIFY(store.deleteCookie(cookie("c", "", QStringLiteral("douban.fm"))));
            QVERIFY(!store.deleteCookie(cookie("c", "", QStringLiteral("douban.fm"))));
        }
        VTCookieStore restarted;
        restarted.setStorageFile(file);
        QVERIFY(restarted.load());
        // Only "d" is left on disk, so both kinds of deletion have reached the file.
        QCOMPARE(names(restarted.allCookies()), QStringList{"d"});
    }

    void corruptFileIsReportedAndLaterReplaced() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("cookies.json"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The text breaks off inside an object, so it can't be parsed as JSON.
            f.write("{\"cookies\": [ {\"name\": 12");
        }
        VTCookieStore store;
        store.setStorageFile(file);
        // An absent file loads successfully, but an unreadable one is reported. The store is still
        // usable afterwards, with no cookies.
        QVERIFY(!store.load());
        QVERIFY(store.allCookies().isEmpty());
        store.setCookie(cookie("a", "1", QStringLiteral(".douban.fm"), QStringLiteral("/"),
                               QDateTime::currentDateTimeUtc().addDays(1)));
        // The first store is still alive here, so its cookie must have been written during
        // setCookie() and not on destruction.
        VTCookieStore restarted;
        restarted.setStorageFile(file);
        QVERIFY(restarted.load());
        QCOMPARE(names(restarted.allCookies()), QStringList{"a"});
    }
};

QTEST_GUILESS_MAIN(TestCookieStore)
#include "test_cookie_store.moc"
