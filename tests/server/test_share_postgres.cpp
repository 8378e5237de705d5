// The PostgreSQL store on a throw-away cluster: what the SQLite store promises (one code per
// sealed form, durable before the answer, quota, expiry, takedown), and two server instances on
// one database answering for each other.

#include "VTPostgresCluster.h"
#include "VTPostgresShareStore.h"
#include "VTShareCrypto.h"
#include "VTShareServerProcess.h"

#include <QTest>

#include <libpq-fe.h>

#include <csignal>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
VTShareRecord record(const std::string& title) {
    return {title, "Album", "Artist", "12d687", "ab12", "", ""};
}

bool execute(const std::string& conninfo, const char* sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    PGresult* r = PQexec(c, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(c);
    return ok;
}

std::string codeOf(const std::string& link) {
    return link.substr(link.rfind('/') + 1);
}
} // namespace

class TestSharePostgres : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void sameFormSameCode();
    void concurrentSameForm();
    void quotaAndExpiry();
    void remove();
    void twoInstances();
    void cleanupTestCase();

private:
    std::unique_ptr<VTShareStore> open() {
        std::string error;
        auto store = VTPostgresShareStore::open(cluster_.conninfo(), &error);
        if (!store)
            qWarning("%s", error.c_str());
        return store;
    }
    VTPostgresCluster cluster_;
};

void TestSharePostgres::initTestCase() {
    QString error;
    QVERIFY2(cluster_.start(&error), qPrintable(error));
}

void TestSharePostgres::init() {
    auto store = open(); // creates the tables
    QVERIFY(store);
    QVERIFY(execute(cluster_.conninfo(), "TRUNCATE share, quota"));
}

void TestSharePostgres::sameFormSameCode() {
    auto store = open();
    QVERIFY(store);
    const auto first = store->add(record("One"), "digest-1", "client");
    QCOMPARE(int(first.outcome), int(VTShareStore::Outcome::Stored));
    QVERIFY(VTShareStore::isCode(first.code));
    const auto again = store->add(record("One"), "digest-1", "client");
    QCOMPARE(int(again.outcome), int(VTShareStore::Outcome::Existing));
    QCOMPARE(again.code, first.code);
    const auto other = store->add(record("Two"), "digest-2", "client");
    QVERIFY(other.code != first.code);
    // Quotes and backslashes are values, never SQL.
    const auto odd = store->add(record("'); DROP TABLE share; --\\"), "digest-3", "client");
    QCOMPARE(int(odd.outcome), int(VTShareStore::Outcome::Stored));
    const auto found = store->find(odd.code);
    QVERIFY(found);
    QCOMPARE(found->title, std::string("'); DROP TABLE share; --\\"));
    QVERIFY(!store->find("0123456789"));
    QVERIFY(!store->find("'or 1=1--"));
    // Committed: another connection sees it.
    auto reader = open();
    QVERIFY(reader->find(first.code));
}

void TestSharePostgres::concurrentSameForm() {
    // Two stores (as two instances would) and many threads racing on one form: one row, one code.
    auto a = open();
    auto b = open();
    QVERIFY(a && b);
    std::vector<std::string> codes(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < codes.size(); ++i)
        threads.emplace_back(
            [&, i] { codes[i] = (i % 2 ? a : b)->add(record("Race"), "digest-race", "c").code; });
    for (auto& t : threads)
        t.join();
    const std::set<std::string> distinct(codes.begin(), codes.end());
    QCOMPARE(distinct.size(), std::size_t(1));
    QVERIFY(VTShareStore::isCode(*distinct.begin()));
}

void TestSharePostgres::quotaAndExpiry() {
    auto store = open();
    QVERIFY(store);
    store->setPolicy(2, 30 * 86400);
    QCOMPARE(int(store->add(record("1"), "q1", "client-a").outcome), int(VTShareStore::Outcome::Stored));
    QCOMPARE(int(store->add(record("2"), "q2", "client-a").outcome), int(VTShareStore::Outcome::Stored));
    QCOMPARE(int(store->add(record("3"), "q3", "client-a").outcome), int(VTShareStore::Outcome::OverQuota));
    QCOMPARE(int(store->add(record("1"), "q1", "client-a").outcome), int(VTShareStore::Outcome::Existing));
    QCOMPARE(int(store->add(record("3"), "q3", "client-b").outcome), int(VTShareStore::Outcome::Stored));
    // The quota is the database's: another store (instance) sees the same count.
    auto other = open();
    other->setPolicy(2, 30 * 86400);
    QCOMPARE(int(other->add(record("4"), "q4", "client-a").outcome), int(VTShareStore::Outcome::OverQuota));

    const auto old = store->add(record("old"), "q-old", "client-c");
    QVERIFY(execute(cluster_.conninfo(),
                    "UPDATE share SET created = created - 31 * 86400 WHERE digest = 'q-old'"));
    QVERIFY(!store->find(old.code));
    const auto fresh = store->add(record("old"), "q-old", "client-c");
    QCOMPARE(int(fresh.outcome), int(VTShareStore::Outcome::Stored));
    QVERIFY(fresh.code != old.code);
    QVERIFY(store->find(fresh.code));
}

void TestSharePostgres::remove() {
    auto store = open();
    QVERIFY(store);
    const auto added = store->add(record("Gone"), "gone", "c");
    QCOMPARE(int(store->remove(added.code)), int(VTShareStore::Removed::Removed));
    QVERIFY(!store->find(added.code));
    QCOMPARE(int(store->remove(added.code)), int(VTShareStore::Removed::NotFound));
}

void TestSharePostgres::twoInstances() {
    const nlohmann::json config = {{"store", "postgresql"}, {"postgresql", cluster_.conninfo()}};
    VTShareServerProcess a, b;
    QVERIFY2(a.start(config), qPrintable(a.output()));
    QVERIFY2(b.start(config), qPrintable(b.output()));
    const std::string key = VTShareCrypto(VTShareServerProcess::kKey, VTShareServerProcess::kIV)
                                .seal("t=Both&a=A&r=R&s=12d687&ss=ab12&i=&al=");
    const VTShareReply made = a.share(key, "12d687");
    QCOMPARE(made.status, 200);
    const std::string code = codeOf(made.body);
    // Made on A, served by B; the same share through B gives A's code.
    const VTShareReply page = b.get("/s/" + code);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.find("<h1>Both</h1>") != std::string::npos);
    const VTShareReply again = b.share(key, "12d687");
    QCOMPARE(again.status, 200);
    QCOMPARE(codeOf(again.body), code);
    // Taken down through A's config; B forgets its rendered page on SIGHUP.
    QString output;
    QCOMPARE(a.runOnce({QStringLiteral("--remove"), QString::fromStdString(code)}, &output), 0);
    b.signal(SIGHUP);
    QVERIFY(b.waitForOutput(QStringLiteral("config read again")));
    QCOMPARE(b.get("/s/" + code).status, 404);
    QCOMPARE(a.stop(), 0);
    QCOMPARE(b.stop(), 0);
}

void TestSharePostgres::cleanupTestCase() {
    cluster_.stop();
}

QTEST_GUILESS_MAIN(TestSharePostgres)
#include "test_share_postgres.moc"
