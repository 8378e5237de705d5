// A process killed at any moment while it records songs or imports a play record file leaves a
// database that opens, holds every song it had saved, and a record file with a whole sid.
//
// The test binary runs itself as the recording child ("--record-child FOLDER RUN"), which prints
// "saved <sid>" once a save that holds the sid has returned.

#include "base/VTPropertyList.h"
#include "base/VTSettings.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordImporter.h"

#include "VTTestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int kKills = 30;

QVariantMap musicInfo(const QString& sid) {
    return {{QStringLiteral("sid"), sid},
            {QStringLiteral("ssid"), QStringLiteral("k9x2")},
            {QStringLiteral("aid"), QStringLiteral("1")},
            {QStringLiteral("title"), QStringLiteral("Title of ") + sid},
            {QStringLiteral("albumtitle"), QStringLiteral("Album")},
            {QStringLiteral("artist"), QStringLiteral("Artist")},
            {QStringLiteral("largePictureLocation"), QStringLiteral("http://img.example/p.jpg")},
            {QStringLiteral("albumLocation"), QStringLiteral("http://music.example/1")}};
}

void report(const QString& sid) {
    const QByteArray line = "saved " + sid.toLatin1() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

// Records new songs, repeats older ones (pending date changes), imports batches and trims the
// history, forever, until it is killed.
int runChild(const QString& folder, const QString& run) {
    VTSettings::shared().setValue(QStringLiteral("versionsLimit"), 10);
    VTPlayRecordHandler store(folder);
    const QString importPath = folder + QStringLiteral("/batch-") + run + QStringLiteral(".vtrecord");
    for (int n = 0;; ++n) {
        const QString sid = QStringLiteral("s%1n%2e").arg(run).arg(n);
        if (store.addRecordWithMusicInfo(musicInfo(sid)))
            report(sid);
        if (n % 4 == 3)
            store.addRecordWithMusicInfo(musicInfo(QStringLiteral("s%1n%2e").arg(run).arg(n / 2)));
        if (n % 10 == 5) {
            QVariantList elements;
            QStringList sids;
            for (int j = 0; j < 40; ++j) {
                const QString importedSid = QStringLiteral("i%1n%2m%3e").arg(run).arg(n).arg(j);
                sids.append(importedSid);
                QVariantMap element = musicInfo(importedSid);
                element.insert(QStringLiteral("picture"),
                               element.take(QStringLiteral("largePictureLocation")));
                element.insert(QStringLiteral("url"), element.take(QStringLiteral("albumLocation")));
                element.insert(QStringLiteral("rating_avg"), 4.0);
                element.insert(QStringLiteral("date"), QDateTime::currentDateTimeUtc());
                elements.append(element);
            }
            if (VTPropertyList::writeXmlFile(importPath, elements) &&
                VTRecordImporter::importFile(store, importPath).succeeded)
                for (const QString& importedSid : sids)
                    report(importedSid);
        }
        if (n % 12 == 11)
            store.removeVersionsToLimit();
    }
}

struct DatabaseCheck {
    QString integrity;
    QStringList missing;
};

DatabaseCheck checkDatabase(const QString& path, const QSet<QString>& saved) {
    DatabaseCheck check;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        check.integrity = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return check;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    if (statement && sqlite3_step(statement) == SQLITE_ROW)
        check.integrity = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    else
        check.integrity = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Song WHERE sid = ?1", -1, &statement, nullptr);
    for (const QString& sid : saved) {
        const QByteArray text = sid.toUtf8();
        sqlite3_reset(statement);
        sqlite3_bind_text(statement, 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) != SQLITE_ROW || sqlite3_column_int(statement, 0) != 1)
            check.missing.append(sid);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return check;
}

} // namespace

// True once a whole "saved <sid>" line has arrived.
bool reportedASave(const QByteArray& output) {
    const qsizetype end = output.lastIndexOf('\n');
    if (end < 0)
        return false;
    const QByteArray whole = output.left(end + 1);
    return whole.startsWith("saved ") || whole.contains("\nsaved ");
}

class TestRecordDurability : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWhileRecordingLosesNothing() {
        VTTestHome home;
        const QString folder = home.dataFolder();
        QVERIFY(QDir().mkpath(folder));
        const QRegularExpression wholeSid(QStringLiteral("^s\\d+n\\d+e$"));
        QRandomGenerator random(QRandomGenerator::global()->generate());
        QSet<QString> saved;
        int runsThatSaved = 0;
        for (int run = 0; run < kKills; ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--record-child"), folder, QString::number(run)});
            QVERIFY(child.waitForStarted());
            // The kill comes at a random moment after the child reported its first save, however
            // slowly it started (a loaded machine, a sanitizer build).
            QByteArray output;
            QDeadlineTimer deadline(120000);
            while (!reportedASave(output) && child.state() == QProcess::Running && !deadline.hasExpired()) {
                child.waitForReadyRead(1000);
                output += child.readAllStandardOutput();
            }
            QVERIFY2(reportedASave(output), qPrintable(QStringLiteral("run %1 saved nothing").arg(run)));
            QThread::msleep(random.bounded(131));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished());
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            output += child.readAllStandardOutput();
            const QList<QByteArray> lines = output.split('\n');
            int savedThisRun = 0;
            // The last piece has no line end yet: the kill may have cut it.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                if (lines[i].startsWith("saved ")) {
                    saved.insert(QString::fromLatin1(lines[i].mid(6)));
                    ++savedThisRun;
                }
            }
            if (savedThisRun > 0)
                ++runsThatSaved;

            // A child killed before it created the database (a slow start, e.g. under a sanitizer)
            // leaves nothing to check yet; once a song was saved the file must be there.
            const QString databasePath = folder + QStringLiteral("/vtdata.db");
            if (!QFile::exists(databasePath)) {
                QVERIFY2(saved.isEmpty(), qPrintable(QStringLiteral("run %1: database missing").arg(run)));
                continue;
            }
            const DatabaseCheck check = checkDatabase(databasePath, saved);
            QCOMPARE(check.integrity, QStringLiteral("ok"));
            QVERIFY2(
                check.missing.isEmpty(),
                qPrintable(
                    QStringLiteral("run %1 lost %2").arg(run).arg(check.missing.join(QLatin1Char(' ')))));
            QFile recordFile(folder + QStringLiteral("/record.vtsid"));
            if (recordFile.exists()) {
                QVERIFY(recordFile.open(QIODevice::ReadOnly));
                const QString content = QString::fromLatin1(recordFile.readAll());
                QVERIFY2(wholeSid.match(content).hasMatch(),
                         qPrintable(QStringLiteral("record file: '%1'").arg(content)));
            }
        }
        qInfo("%d runs saved songs; %lld songs saved in all", runsThatSaved,
              static_cast<long long>(saved.size()));
        QVERIFY(runsThatSaved > 0);

        // The store itself opens the database (nothing moved aside) and sees every saved song.
        VTPlayRecordHandler store(folder);
        QVERIFY(store.isBackedByFile());
        for (const QString& sid : saved)
            QVERIFY(store.songWithSid(sid));
        QVERIFY(QDir(folder).entryList({QStringLiteral("vtdata.db.unreadable-*")}).isEmpty());
    }
};

int main(int argc, char** argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--record-child") == 0) {
        QCoreApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestRecordDurability test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_record_durability.moc"
