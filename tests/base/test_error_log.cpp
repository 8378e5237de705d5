/*
 * Checks the wording of the two kinds of log line, the setting that turns them on, and that lines
 * from several threads stay whole. Each test stores enableLog in the shared settings and then
 * calls sharedErrorLog() before it logs; the text is taken from a capture of standard error that
 * is stopped before it is read. The setting belongs to the whole process, so cleanup() puts it
 * back to 0.
 */
#include "base/VTErrorLog.h"
#include "base/VTSettings.h"

#include "VTStreamCapture.h"
#include "VTTestHome.h"

#include <QRegularExpression>
#include <QTest>

#include <thread>
#include <vector>

class TestErrorLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home.reset(); }
    // Runs after a failed test too, so logging switched on by one test does not carry over into
    // the next.
    void cleanup() {
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 0);
        VTErrorLog::sharedErrorLog();
    }

    void lineFormats() {
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 1);
        QVERIFY(VTErrorLog::sharedErrorLog());
        VTStreamCapture err(VTStreamCapture::StandardError);
        VTErrorLog::logErrorWith(QStringLiteral("<VTPlayRecordHandler: 0x1>"), QStringLiteral("saveContext"),
                                 QStringLiteral("disk I/O error"));
        VTErrorLog::logStateWith(QStringLiteral("<VTControlCenter: 0x2>"), QStringLiteral("skip"),
                                 QStringLiteral("pauseType 2"));
        err.stop();
        QCOMPARE(
            err.text(),
            QByteArray("ERROR Log: <VTPlayRecordHandler: 0x1> saveContext returns an Error = disk I/O error\n"
                       "State Log: <VTControlCenter: 0x2> skip has a state = pauseType 2\n"));
    }

    void onlyOneTurnsItOn_data() {
        QTest::addColumn<QVariant>("enableLog");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("0") << QVariant(0) << false;
        // A plain test for non-zero would let 2 through; only 1 may count as on.
        QTest::newRow("2") << QVariant(2) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("yes")) << false;
    }
    void onlyOneTurnsItOn() {
        QFETCH(QVariant, enableLog);
        QFETCH(bool, on);
        VTSettings::shared().setValue(QStringLiteral("enableLog"), enableLog);
        QCOMPARE(VTErrorLog::sharedErrorLog() != nullptr, on);
        VTStreamCapture err(VTStreamCapture::StandardError);
        VTErrorLog::logErrorWith(QStringLiteral("o"), QStringLiteral("m"), QStringLiteral("e"));
        VTErrorLog::logStateWith(QStringLiteral("o"), QStringLiteral("m"), QStringLiteral("s"));
        err.stop();
        // The log calls are made in the off rows as well, and there they must write nothing.
        QCOMPARE(err.text().isEmpty(), !on);
    }

    void wholeLinesFromManyThreads() {
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 1);
        VTErrorLog::sharedErrorLog();
        VTStreamCapture err(VTStreamCapture::StandardError);
        std::vector<std::thread> threads;
        const QString longText(3000, QLatin1Char('x'));
        // Six threads with 100 lines each; 3000 characters a line give a write made in pieces
        // ample chance to be mixed with another.
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([t, longText] {
                for (int i = 0; i < 100; ++i) {
                    if (i % 2)
                        VTErrorLog::logErrorWith(QStringLiteral("T%1").arg(t), QStringLiteral("m"), longText);
                    else
                        VTErrorLog::logStateWith(QStringLiteral("T%1").arg(t), QStringLiteral("m"), longText);
                }
            });
        // Joined before the capture ends, or late lines would be missing from the count.
        for (auto& t : threads)
            t.join();
        err.stop();
        const QList<QByteArray> lines = err.text().split('\n');
        QCOMPARE(lines.size(), 601); // 600 lines and the empty rest after the last break
        // Anchored at both ends with an exact count, so a line holding part of another cannot
        // match.
        static const QRegularExpression whole(QStringLiteral(
            "^(ERROR Log: T\\d m returns an Error = |State Log: T\\d m has a state = )x{3000}$"));
        for (int i = 0; i < 600; ++i)
            QVERIFY2(whole.match(QString::fromUtf8(lines.at(i))).hasMatch(),
                     lines.at(i).left(80).constData());
    }

private:
    VTTestHome home;
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "test_error_log.moc"
