// The account against a scripted service: login and restore replies, cookies, channel lists, the
// account picture, the captcha id and logout.

#include "VTStreamCapture.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include "account/VTAuthHelper.h"
#include "base/VTConfig.h"
#include "base/VTNotificationBus.h"
#include "base/VTSettings.h"
#include "service/VTCookieStore.h"

#include <QBuffer>
#include <QNetworkCookie>
#include <QTcpServer>
#include <QTest>

#include <thread>

namespace {
const QString kLogin = QStringLiteral("/j/login");
const QString kUserInfo = QStringLiteral("/j/v2/user_info");
const QString kPromotion = QStringLiteral("/j/explore/promotion_chls");
const QString kRecent = QStringLiteral("/j/explore/recent_chls");
const QString kCaptcha = QStringLiteral("/j/new_captcha");

// The picture is one flat colour and PNG is lossless, so a case can tell which picture was loaded
// by comparing the single pixel (0, 0) exactly.
QByteArray pngBytes(const QColor& color) {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Wraps a raw JSON array in the reply form of both channel lists. The text goes in unescaped: "[]"
// gives {"status":true,"data":{"chls":[]}}, and a row may pass entries of the wrong kind.
QByteArray channelList(const QByteArray& chls) {
    return QByteArray("{\"status\":true,\"data\":{\"chls\":") + chls + "}}";
}

// A port on which nothing listens.
int closedPort() {
    // listen() without a port lets the system pick a free one. The probe closes when the function
    // returns, so a connection to that number is then refused at once instead of timing out.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The order matters, because loginBody() compares the encoded body byte for byte. The password
// holds a space and an "&" so that the body shows both being percent-encoded.
const VTParams kForm = {
    {QStringLiteral("alias"), QStringLiteral("ann@example.org")},
    {QStringLiteral("form_password"), QStringLiteral("s3cret pass&word")},
    {QStringLiteral("captcha_solution"), QStringLiteral("cake")},
    {QStringLiteral("captcha_id"), QStringLiteral("cap:1")},
    {QStringLiteral("remember"), QStringLiteral("on")},
    {QStringLiteral("task"), QStringLiteral("sync_channel_list")},
};
} // namespace

namespace {
// Of a captured standard error stream, the account's diagnostic lines (the log lines of other layers, such as
// a refused answer, are theirs).
QByteArray diagnosticLines(const QByteArray& text) {
    QByteArray out;
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("handleConnectionResponse(") || line.startsWith("authWithDictionary"))
            out += line + '\n';
    return out;
}

} // namespace

class TestAuthHelper : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is constructed before helper_ asks for the shared helper.
    VTTestHome home_;
    // Replaced by init() for each case and each data row, so scripted answers and recorded
    // requests never carry over.
    std::unique_ptr<VTTestServer> server_;
    VTAuthHelper& helper_ = VTAuthHelper::sharedHelper();

    // Builds on the compiled defaults, not on the current configuration, so nothing from an
    // earlier call remains. Only the service address varies: pictures still come from server_,
    // which must therefore exist, even when webBase points at a closed port.
    void pointConfigAt(const QString& webBase) {
        VTConfig config = VTConfig::compiledDefaults();
        config.webBase = webBase;
        config.imageBase = server_->baseUrl();
        config.mainSiteBase = QStringLiteral("http://people.example.org");
        VTConfig::setCurrent(config);
    }

    // Logs in as "Prev" (a paid account with one promoted and one recent channel).
    void loginAsPrevious() {
        // The reply has no pro_status, which counts as a paid account (see the rows of
        // replies_data()). The user id 5 selects the blue picture.
        server_->answerOnce(kUserInfo, VTScriptedAnswer::json("{\"name\":\"Prev\",\"user_id\":\"5\"}"));
        QVERIFY(!helper_.authWithDictionary(std::nullopt));
        QCOMPARE(helper_.username(), std::optional<QString>(QStringLiteral("Prev")));
        // The requests of this login are forgotten, so a case that counts requests afterwards sees
        // just its own.
        server_->clearRequests();
    }

private Q_SLOTS:
    // Runs before every case and every data row. The logout comes last, once the new server, the
    // configuration and the settings defaults are in place.
    void init() {
        home_.reset();
        server_ = std::make_unique<VTTestServer>();
        pointConfigAt(server_->baseUrl());
        // The two defaults differ so that a result shows its source: 64 is what a free or
        // logged-out account ends with, 192 is what a paid one gets while pro_musicQuality has not
        // been set.
        VTSettings::shared().registerDefaults(
            {{QStringLiteral("musicQuality"), 64}, {QStringLiteral("pro_musicQuality"), 192}});
        // A logout removes just the cookies of the service's own domain, so the store is emptied
        // explicitly.
        VTCookieStore::shared().clear();
        // One list gives its id as a number and the other as text; both forms have to be accepted.
        // "P" and "R" are the names that later checks look for when a list must have stayed.
        server_->answer(kPromotion, VTScriptedAnswer::json(channelList("[{\"id\":1000101,\"name\":\"P\"}]")));
        server_->answer(kRecent,
                        VTScriptedAnswer::json(channelList("[{\"id\":\"1000202\",\"name\":\"R\"}]")));
        // json() simply carries the PNG bytes here. Only the ids 5 and 7 have a picture; picture()
        // uses the id 9 for one that cannot be loaded.
        server_->answer(QStringLiteral("/icon/u5.jpg"), VTScriptedAnswer::json(pngBytes(Qt::blue)));
        server_->answer(QStringLiteral("/icon/u7.jpg"), VTScriptedAnswer::json(pngBytes(Qt::red)));
        helper_.logout();
    }

    // Logs out while the server still exists, so the shared helper does not keep an account whose
    // service is gone.
    void cleanup() {
        helper_.logout();
        server_.reset();
    }

    // Every row starts from the paid account "Prev" at 128 kbps. The outcomes fall into three
    // groups: a login that replaces the account, a refusal (code -2) that logs out and drops the
    // quality to 64, and a failure that leaves "Prev" untouched.
    void replies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("errorDomain"); // empty: no error
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("name"); // empty: logged out
        QTest::addColumn<bool>("isPro");
        QTest::addColumn<int>("musicQuality");
        QTest::addColumn<QByteArray>("logLine");

        // An error of the transport carries the host of the request as its domain and the code 0,
        // unlike the "AuthError" domain of replies that did arrive.
        const QString host = QStringLiteral("127.0.0.1");
        // A paid account gets the value of pro_musicQuality, which replies() sets to 128, and not
        // the registered default of 192.
        QTest::newRow("r 0 paid") << QByteArray("{\"r\":0,\"user_info\":{\"name\":\"Ann\",\"url\":\"http://u/"
                                                "7\",\"is_pro\":true,\"id\":\"7\",\"uid\":\"ann\"}}")
                                  << false << QString() << 0 << "Ann" << true << 128 << QByteArray();
        // A free account falls back to 64 although the previous one was at 128. The missing "url"
        // does not make the login fail.
        QTest::newRow("r 0 free")
            << QByteArray("{\"r\":0,\"user_info\":{\"name\":\"Ann\",\"is_pro\":false,\"id\":\"7\"}}") << false
            << QString() << 0 << "Ann" << false << 64 << QByteArray();
        // The second reply form has no "r" and keeps the name and the user id at the top level.
        // The text "E" makes the account a free one.
        QTest::newRow("account form, pro_status E")
            << QByteArray("{\"name\":\"Bob\",\"user_id\":\"7\",\"pro_status\":\"E\"}") << false << QString()
            << 0 << "Bob" << false << 64 << QByteArray();
        // Any text other than "E" is expected to mean paid; "S" stands for that case.
        QTest::newRow("account form, pro_status other text")
            << QByteArray("{\"name\":\"Bob\",\"user_id\":\"7\",\"pro_status\":\"S\"}") << false << QString()
            << 0 << "Bob" << true << 128 << QByteArray();
        QTest::newRow("account form, pro_status absent")
            << QByteArray("{\"name\":\"Bob\",\"user_id\":\"7\"}") << false << QString() << 0 << "Bob" << true
            << 128 << QByteArray();
        // A number is not read as a flag: 0 does not equal the text "E", so the account still
        // counts as paid.
        QTest::newRow("account form, pro_status not text")
            << QByteArray("{\"name\":\"Bob\",\"user_id\":\"7\",\"pro_status\":0}") << false << QString() << 0
            << "Bob" << true << 128 << QByteArray();
        // The service's own err_msg appears neither in the checked error nor in the log line,
        // which is a fixed text.
        QTest::newRow("r 1 refused") << QByteArray("{\"r\":1,\"err_msg\":\"wrong captcha\"}") << false
                                     << "AuthError" << -2 << QString() << false << 64
                                     << QByteArray(
                                            "handleConnectionResponse(_:Data:) json returns invalid data, "
                                            "cleanup and logout\n");
        // Valid JSON that is not an object is treated as a refusal (-2, logged out), not as an
        // unreadable reply (-1, account kept).
        QTest::newRow("top-level list")
            << QByteArray("[]") << false << "AuthError" << -2 << QString() << false << 64
            << QByteArray("handleConnectionResponse(_:Data:) json returns invalid data, "
                          "cleanup and logout\n");
        // "r":0 alone is not enough for a login: without user_info the reply ends like a refusal.
        QTest::newRow("r 0 without user_info")
            << QByteArray("{\"r\":0}") << false << "AuthError" << -2 << QString() << false << 64
            << QByteArray("handleConnectionResponse(_:Data:) json returns "
                          "invalid data, cleanup and logout\n");
        // Failures that change nothing: the previous account (paid, 128 kbps) stays.
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << "AuthError" << -1 << "Prev"
                                  << true << 128
                                  << QByteArray("handleConnectionResponse(_:Data:) Login invalid.\n");
        // An empty body is handled like one that is not JSON, so a broken reply does not cost the
        // user the current account.
        QTest::newRow("empty body") << QByteArray() << false << "AuthError" << -1 << "Prev" << true << 128
                                    << QByteArray("handleConnectionResponse(_:Data:) Login invalid.\n");
        // The reply is not used in this row, and logLine is just the beginning of the expected
        // line, since the rest is the transport's own message.
        QTest::newRow("transport failure") << QByteArray() << true << host << 0 << "Prev" << true << 128
                                           << QByteArray("authWithDictionary caught: ");
    }

    void replies() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, unreachable);
        QFETCH(QString, errorDomain);
        QFETCH(int, errorCode);
        QFETCH(QString, name);
        QFETCH(bool, isPro);
        QFETCH(int, musicQuality);
        QFETCH(QByteArray, logLine);

        VTSettings::shared().setValue(QStringLiteral("pro_musicQuality"), 128);
        loginAsPrevious();
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("musicQuality")), 128);

        server_->answer(kLogin, VTScriptedAnswer::json(reply));
        if (unreachable)
            pointConfigAt(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));

        VTStreamCapture capture(VTStreamCapture::StandardError);
        const std::optional<VTAuthError> error = helper_.authWithDictionary(kForm);
        const QByteArray output = diagnosticLines(capture.text());
        capture.stop();
        pointConfigAt(server_->baseUrl());

        QCOMPARE(error.has_value(), !errorDomain.isEmpty());
        if (error) {
            QCOMPARE(error->domain, errorDomain);
            QCOMPARE(error->code, errorCode);
        }
        QCOMPARE(helper_.username().value_or(QString()), name);
        QCOMPARE(helper_.isLoggedIn(), !name.isEmpty());
        QCOMPARE(helper_.isPro(), isPro);
        QCOMPARE(VTSettings::shared().boolForKey(QStringLiteral("isPro")), isPro);
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("musicQuality")), musicQuality);
        if (unreachable)
            QVERIFY2(output.startsWith(logLine) && output.endsWith('\n') && output.count('\n') == 1, output);
        else
            QCOMPARE(output, logLine);
        QVERIFY2(!output.contains("s3cret"), "the password reached the log");
    }

    // The flat reply is converted into the same user info that the "r" form delivers: the url is
    // built from mainSiteBase and the id, and is_pro comes from pro_status.
    void accountFormBuildsUserInfo() {
        server_->answer(kLogin, VTScriptedAnswer::json(
                                    "{\"name\":\"Bob\",\"user_id\":\"7\",\"pro_status\":\"E\",\"x\":1}"));
        QVERIFY(!helper_.authWithDictionary(kForm));
        const QVariantMap expected = {
            {QStringLiteral("name"), QStringLiteral("Bob")},
            {QStringLiteral("url"), QStringLiteral("http://people.example.org/people/7")},
            {QStringLiteral("id"), QStringLiteral("7")},
            {QStringLiteral("is_pro"), false}};
        // The whole map is compared, so the unknown key "x" of the reply must not appear in it.
        QCOMPARE(helper_.userInfo(), expected);
        QCOMPARE(helper_.userUrl(),
                 std::optional<QString>(QStringLiteral("http://people.example.org/people/7")));
        // Red is the picture of user 7, which shows that the id of the reply chose the address.
        // The next check makes sure it was fetched just once.
        QCOMPARE(QImage::fromData(helper_.userIcon().bytes()).pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(server_->requestsFor(QStringLiteral("/icon/u7.jpg")).size(), 1);
    }

    // A refusal does the full logout: cookies, both channel lists, user info and picture. The
    // cookies fall into two groups so that the limit of the deletion shows.
    void refusalLogsOutAndDeletesOnlyTheServiceDomainCookies() {
        loginAsPrevious();
        // The cookie domain has a leading dot. That dot is the difference between "dbcl2" and
        // "bid", which must go, and "hostonly" with the plain host name, which must stay.
        const QString domain = VTConfig::current().cookieDomain();
        QCOMPARE(domain, QStringLiteral(".127.0.0.1"));
        auto cookie = [](const char* name, const QString& domain) {
            QNetworkCookie c(name, "v");
            c.setDomain(domain);
            c.setPath(QStringLiteral("/"));
            // The date lies far enough ahead that a cookie missing at the end was deleted and did
            // not expire.
            c.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
            return c;
        };
        VTCookieStore& store = VTCookieStore::shared();
        store.setCookie(cookie("dbcl2", domain));
        store.setCookie(cookie("bid", domain));
        store.setCookie(cookie("hostonly", QStringLiteral("127.0.0.1")));
        store.setCookie(cookie("other", QStringLiteral(".example.org")));
        // Without a filled list at this point, the checks for empty lists after the refusal would
        // pass for the wrong reason.
        QVERIFY(!helper_.promotion_chls().isEmpty());

        server_->answer(kLogin, VTScriptedAnswer::json("{\"r\":1}"));
        const auto error = helper_.authWithDictionary(kForm);
        QVERIFY(error);
        QCOMPARE(error->code, -2);

        QStringList left;
        for (const QNetworkCookie& c : store.allCookies())
            left << QString::fromLatin1(c.name());
        // Sorted because the order in which the store lists its cookies is not part of what is
        // tested.
        left.sort();
        QCOMPARE(left, QStringList({QStringLiteral("hostonly"), QStringLiteral("other")}));
        QVERIFY(helper_.promotion_chls().isEmpty());
        QVERIFY(helper_.recent_chls().isEmpty());
        QVERIFY(helper_.userInfo().isEmpty());
        QVERIFY(!helper_.userUrl());
        QCOMPARE(helper_.userIcon(), VTAuthHelper::genericUserIcon());
        // Rules out that the comparison above passed by comparing two null pictures.
        QVERIFY(!VTAuthHelper::genericUserIcon().isNull());
    }

    // The body begins with a fixed part that ends in "&", and the form follows it. An empty form
    // therefore leaves the trailing "&", and "remember" occurs twice when the form has it too.
    void loginBody_data() {
        QTest::addColumn<VTParams>("form");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty form") << VTParams() << QByteArray("remember=on&source=radio&");
        // "@" and ":" stay as they are because a query allows them. The space becomes %20, not
        // "+", and the "&" inside the password becomes %26, so it does not start a new parameter.
        QTest::newRow("login form") << kForm
                                    << QByteArray(
                                           "remember=on&source=radio&alias=ann@example.org&form_password="
                                           "s3cret%20pass%26word&captcha_solution=cake&captcha_id=cap:1&"
                                           "remember=on&task=sync_channel_list");
    }

    void loginBody() {
        QFETCH(VTParams, form);
        QFETCH(QByteArray, body);
        server_->answer(kLogin, VTScriptedAnswer::json("{\"r\":1}"));
        VTStreamCapture capture(VTStreamCapture::StandardError);
        helper_.authWithDictionary(form);
        QVERIFY(!capture.text().contains("remember=on&source"));
        const auto requests = server_->requestsFor(kLogin);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QStringLiteral("POST"));
        QCOMPARE(requests.first().body, body);
        QVERIFY(requests.first().header("Content-Type").startsWith("application/x-www-form-urlencoded"));
    }

    // Without a form the helper asks who is logged in: a GET with no query and no login request. A
    // refused restore gives the same code -2 as a refused login.
    void restoreIsAPlainGetOfTheIndex() {
        server_->answer(kUserInfo, VTScriptedAnswer::json("{\"r\":1}"));
        const auto error = helper_.authWithDictionary(std::nullopt);
        QVERIFY(error);
        QCOMPARE(error->code, -2);
        const auto requests = server_->requestsFor(kUserInfo);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QStringLiteral("GET"));
        QVERIFY(requests.first().rawQuery.isEmpty());
        QVERIFY(server_->requestsFor(kLogin).isEmpty());
    }

    // Follows the cookies through a whole session: set by the login reply, kept in the shared
    // store, then sent with the restore and with the channel lists it loads.
    void laterRequestsSendTheLoginCookies() {
        VTScriptedAnswer login = VTScriptedAnswer::json("{\"r\":0,\"user_info\":{\"name\":\"Ann\",\"url\":"
                                                        "\"http://u/7\",\"is_pro\":false,\"id\":\"7\"}}");
        // The two cookies differ on purpose: one has a path and a lifetime, the other neither. The
        // header name occurs twice, so the headers are a list of pairs.
        login.headers = {{"Set-Cookie", "dbcl2=abc123; Path=/; Max-Age=3600"}, {"Set-Cookie", "ck=xyz"}};
        server_->answer(kLogin, login);
        QVERIFY(!helper_.authWithDictionary(kForm));

        QCOMPARE(VTCookieStore::shared().cookiesForUrl(QUrl(VTAuthHelper::DOUBAN_FM_INDEX())).size(), 2);

        server_->answer(kUserInfo, VTScriptedAnswer::json("{\"name\":\"Ann\",\"user_id\":\"7\"}"));
        QVERIFY(!helper_.authWithDictionary(std::nullopt));
        const auto restore = server_->requestsFor(kUserInfo);
        QCOMPARE(restore.size(), 1);
        QCOMPARE(restore.first().cookie(QStringLiteral("dbcl2")), QStringLiteral("abc123"));
        QCOMPARE(restore.first().cookie(QStringLiteral("ck")), QStringLiteral("xyz"));
        // The channel lists and the playlist path of the service get them as well.
        QCOMPARE(server_->requestsFor(kRecent).last().cookie(QStringLiteral("ck")), QStringLiteral("xyz"));
    }

    // The step that stores the login cookies must matter: here the HTTP client alone would keep
    // them under a path that the playlist requests do not reach.
    void loginCookiesReachThePlaylist_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("login answered after a redirect") << false;
        QTest::newRow("restore answer sets a cookie without path") << true;
    }
    // A cookie without a path belongs to the directory of the address that set it: /j/login for
    // /j/login/done and /j/v2 for /j/v2/user_info. Neither covers /j/mine/playlist, so the cookie
    // arrives there only if the helper stores it again under a wider path.
    void loginCookiesReachThePlaylist() {
        QFETCH(bool, restore);
        const QString playlist = server_->baseUrl() + QStringLiteral("/j/mine/playlist");
        if (restore) {
            VTScriptedAnswer info = VTScriptedAnswer::json("{\"name\":\"Ann\",\"user_id\":\"7\"}");
            info.headers = {{"Set-Cookie", "ck=rst; Max-Age=3600"}};
            server_->answer(kUserInfo, info);
            QVERIFY(!helper_.authWithDictionary(std::nullopt));
        } else {
            VTScriptedAnswer moved;
            // After a 303 the client continues with a GET at the new address, so the cookie is set
            // by a deeper path than the one the helper asked for.
            moved.status = 303;
            moved.headers = {{"Location", "/j/login/done"}};
            server_->answer(kLogin, moved);
            VTScriptedAnswer done = VTScriptedAnswer::json("{\"r\":0,\"user_info\":{\"name\":\"Ann\",\"url\":"
                                                           "\"http://u/7\",\"is_pro\":false,\"id\":\"7\"}}");
            done.headers = {{"Set-Cookie", "ck=lgn; Max-Age=3600"}};
            server_->answer(QStringLiteral("/j/login/done"), done);
            QVERIFY(!helper_.authWithDictionary(kForm));
            // Confirms that the redirect was followed; otherwise this row would not test a
            // different path at all.
            QCOMPARE(server_->requestsFor(QStringLiteral("/j/login/done")).size(), 1);
        }
        // Each row has its own cookie value, so a cookie left from the other row could not pass.
        const QString value = restore ? QStringLiteral("rst") : QStringLiteral("lgn");
        const QList<QNetworkCookie> sent = VTCookieStore::shared().cookiesForUrl(QUrl(playlist));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().name(), QByteArray("ck"));
        QCOMPARE(sent.first().value(), value.toUtf8());
        // "/j" is the shortest path that reaches /j/mine/playlist and still stays below the
        // service's common prefix. Both rows must end with it, although their replies came from
        // different directories.
        QCOMPARE(sent.first().path(), QStringLiteral("/j"));
        // One cookie of that name everywhere, also at the address that set it.
        QCOMPARE(VTCookieStore::shared().cookiesForUrl(QUrl(VTAuthHelper::DOUBAN_FM_INDEX())).size(), 1);
    }

    // The list after the first login is "P". A row that expects "P" says that the reply was
    // ignored and the old list kept; any other result says that the list was replaced.
    void channelLists_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("promoted"); // names after the second login

        QTest::newRow("new list") << channelList("[{\"id\":1,\"name\":\"A\"},{\"id\":\"2\",\"name\":\"B\"}]")
                                  << QStringList{"A", "B"};
        // A valid empty list is an answer, not a failure, so it does remove the old channel.
        QTest::newRow("empty list") << channelList("[]") << QStringList();
        // The list itself is well formed here, but without "status" the whole reply is ignored.
        QTest::newRow("without status")
            << QByteArray("{\"data\":{\"chls\":[{\"id\":1,\"name\":\"A\"}]}}") << QStringList{"P"};
        QTest::newRow("status without data") << QByteArray("{\"status\":true}") << QStringList{"P"};
        QTest::newRow("chls not a list")
            << QByteArray("{\"status\":true,\"data\":{\"chls\":{}}}") << QStringList{"P"};
        QTest::newRow("not JSON") << QByteArray("oops") << QStringList{"P"};
        QTest::newRow("top-level list") << QByteArray("[1]") << QStringList{"P"};
        // Unusable entries are dropped one at a time, and the usable ones around them still
        // replace the old list.
        QTest::newRow("non-object entries dropped")
            << channelList("[3,{\"id\":1,\"name\":\"A\"},null]") << QStringList{"A"};
        // Ids of 0 and below are the menu's own entries (the private channel, the markers): a
        // list from outside may not add to them.
        QTest::newRow("ids of 0 and below dropped")
            << channelList("[{\"id\":0,\"name\":\"Z\"},{\"id\":-3,\"name\":\"N\"},{\"id\":\"-1\","
                           "\"name\":\"T\"},{\"id\":4,\"name\":\"A\"}]")
            << QStringList{"A"};
        // An id may be a number or numeric text, but it has to be whole: "5" is kept, while 2.5,
        // "abc" and a missing id are dropped.
        QTest::newRow("records without a numeric id dropped")
            << channelList("[{\"name\":\"X\"},{\"id\":\"abc\",\"name\":\"Y\"},{\"id\":2.5,\"name\":\"F\"},"
                           "{\"id\":\"5\",\"name\":\"A\"}]")
            << QStringList{"A"};
    }

    // Two logins in a row: the first fills both lists, the second gets the row's reply for the
    // promoted list only. The recent list must come through each row unharmed.
    void channelLists() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, promoted);
        loginAsPrevious();
        QCOMPARE(helper_.promotion_chls().size(), 1);
        QCOMPARE(helper_.recent_chls().first().toMap().value("name").toString(), QStringLiteral("R"));

        server_->answer(kPromotion, VTScriptedAnswer::json(reply));
        server_->answer(kLogin, VTScriptedAnswer::json("{\"name\":\"Prev\",\"user_id\":\"5\"}"));
        QVERIFY(!helper_.authWithDictionary(kForm));
        QStringList names;
        for (const QVariant& channel : helper_.promotion_chls())
            names << channel.toMap().value("name").toString();
        QCOMPARE(names, promoted);
        QCOMPARE(helper_.recent_chls().size(), 1);
        // Promoted first, then recent, after the login itself.
        const auto requests = server_->requests();
        // The counting starts after the first login. The four requests are the login, the two
        // lists and, last, the account picture.
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests.at(1).path, kPromotion);
        QCOMPARE(requests.at(2).path, kRecent);
    }

    // Walks through the three states of the picture: one that was loaded, null after a failed
    // load, and the generic one after a logout.
    void picture() {
        loginAsPrevious();
        QCOMPARE(QImage::fromData(helper_.userIcon().bytes()).pixelColor(0, 0), QColor(Qt::blue));

        // Without "id" the picture stays; a picture that cannot be loaded leaves none.
        server_->answer(
            kLogin, VTScriptedAnswer::json("{\"r\":0,\"user_info\":{\"name\":\"Ann\",\"is_pro\":false}}"));
        QVERIFY(!helper_.authWithDictionary(kForm));
        // The account has changed to "Ann", but without an id there is no address to load from, so
        // the blue picture of the previous account remains.
        QCOMPARE(QImage::fromData(helper_.userIcon().bytes()).pixelColor(0, 0), QColor(Qt::blue));

        server_->answer(kLogin,
                        VTScriptedAnswer::json(
                            "{\"r\":0,\"user_info\":{\"name\":\"Ann\",\"is_pro\":false,\"id\":\"9\"}}"));
        QVERIFY(!helper_.authWithDictionary(kForm));
        // No picture is scripted for the id 9. The failed load clears the old picture but does not
        // undo the login.
        QVERIFY(helper_.userIcon().isNull());
        QVERIFY(helper_.isLoggedIn());

        helper_.logout();
        QCOMPARE(helper_.userIcon(), VTAuthHelper::genericUserIcon());
        server_->answer(
            kLogin, VTScriptedAnswer::json("{\"r\":0,\"user_info\":{\"name\":\"Ann\",\"is_pro\":false}}"));
        QVERIFY(!helper_.authWithDictionary(kForm));
        // Without an id the current picture stays, and after the logout that is the generic one.
        QCOMPARE(helper_.userIcon(), VTAuthHelper::genericUserIcon());
    }

    // The login state depends on the name alone. The reply is accepted without an error, and the
    // paid flag and its quality are applied even though nobody counts as logged in.
    void userInfoWithoutNameStaysLoggedOut() {
        server_->answer(kLogin,
                        VTScriptedAnswer::json("{\"r\":0,\"user_info\":{\"is_pro\":true,\"id\":\"7\"}}"));
        QVERIFY(!helper_.authWithDictionary(kForm));
        QVERIFY(!helper_.isLoggedIn());
        QVERIFY(helper_.isPro());
        // pro_musicQuality is not set in this case, so the registered default of 192 is used.
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("musicQuality")), 192);
    }

    // The id comes from the service and goes into two paths. "../x?y" becomes "..%2Fx%3Fy", so it
    // stays a single path segment and can neither climb a directory nor start a query.
    void pathsEncodeTheUserId() {
        server_->answer(kLogin, VTScriptedAnswer::json("{\"name\":\"Eve\",\"user_id\":\"../x?y\"}"));
        QVERIFY(!helper_.authWithDictionary(kForm));
        QCOMPARE(helper_.userUrl(),
                 std::optional<QString>(QStringLiteral("http://people.example.org/people/..%2Fx%3Fy")));
        QCOMPARE(server_->requests().last().path, QStringLiteral("/icon/u..%2Fx%3Fy.jpg"));
    }

    // Observers are called directly on the thread that applies the login, and the helper already
    // has its new state by then, so an observer may query it.
    void notificationOnTheApplyingThread() {
        std::thread::id observedThread;
        bool loggedInWhenPosted = false;
        const void* sender = nullptr;
        int posts = 0;
        const auto token = VTNotificationBus::shared().addObserver(
            QStringLiteral("accountstatechanged"), [&](const QString&, const void* s, const QVariantMap&) {
                observedThread = std::this_thread::get_id();
                loggedInWhenPosted = helper_.isLoggedIn();
                sender = s;
                ++posts;
            });
        server_->answer(kLogin, VTScriptedAnswer::json("{\"name\":\"Bob\",\"user_id\":\"7\"}"));
        std::thread::id loginThread;
        std::thread worker([&] {
            // authWithDictionary() returns after the login is applied, so the join below is enough
            // to read the recorded values without a lock.
            loginThread = std::this_thread::get_id();
            helper_.authWithDictionary(kForm);
        });
        worker.join();
        // One login posts one notification, although it also loads two lists and a picture.
        QCOMPARE(posts, 1);
        QVERIFY(observedThread == loginThread);
        QVERIFY(loggedInWhenPosted);
        QCOMPARE(sender, static_cast<const void*>(&helper_));

        // A logout is announced as well, after the account is cleared.
        helper_.logout();
        QCOMPARE(posts, 2);
        QVERIFY(!loggedInWhenPosted);
        // The observer refers to local variables and cleanup() logs out again, so it has to be
        // removed before this case returns.
        VTNotificationBus::shared().removeObserver(token);
    }

    // Quotes around the id are removed when present. With a server error the body "x" must not be
    // taken for an id, so the result is empty, as it is when nothing answers.
    void captcha_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("id");
        QTest::newRow("quoted text") << 200 << QByteArray("\"3fHk1x\"") << false << "3fHk1x";
        QTest::newRow("unquoted text") << 200 << QByteArray("abc") << false << "abc";
        QTest::newRow("server error") << 500 << QByteArray("\"x\"") << false << QString();
        QTest::newRow("unreachable") << 200 << QByteArray() << true << QString();
    }

    // A failure is reported only by the empty text; the call gives no separate error.
    void captcha() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, unreachable);
        QFETCH(QString, id);
        server_->answer(kCaptcha, VTScriptedAnswer::json(body, status));
        if (unreachable)
            pointConfigAt(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        const QString captchaId = VTAuthHelper::getNewCaptchaCode();
        QCOMPARE(captchaId, id);
        // The closed port replaces the server in the other case, so there a count would say
        // nothing.
        if (!unreachable)
            QCOMPARE(server_->requestsFor(kCaptcha).size(), 1);
    }
};

// An application without a GUI is enough, because QImage does not need one to paint, save or load
// a picture.
QTEST_GUILESS_MAIN(TestAuthHelper)
#include "test_auth_helper.moc"
