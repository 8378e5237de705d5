/*
 * Checks a settings store from two sides: the values and change signals it gives while running,
 * and what a second store finds in the file afterwards. Tests of the first kind work on the
 * process-wide shared object. Tests of the second kind write a value, call sync() and then open
 * another VTSettings on home.configFile(), so the value has to travel through the file. That order
 * of write, sync and reopen matters, because the two objects have only the file in common.
 */
#include "base/VTSettings.h"

#include "VTTestHome.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <thread>
#include <vector>

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. The tests reuse keys such
    // as "musicQuality" and "enableLog" on one shared object, so they count on a fresh start here.
    void init() { home.reset(); }

    void storedValueWinsOverDefault() {
        VTSettings& s = VTSettings::shared();
        // Stored before the default is registered, so a registration that overwrote stored values
        // would show up as 64 in the first comparison.
        s.setValue(QStringLiteral("musicQuality"), 128);
        s.registerDefaults({{QStringLiteral("musicQuality"), 64}});
        QCOMPARE(s.integerForKey(QStringLiteral("musicQuality")), 128);
        s.removeValue(QStringLiteral("musicQuality"));
        QCOMPARE(s.integerForKey(QStringLiteral("musicQuality")), 64);
    }

    void changeSignalCarriesNewValue() {
        VTSettings& s = VTSettings::shared();
        QSignalSpy spy(&s, &VTSettings::valueChanged);
        s.setValue(QStringLiteral("volume"), 0.5);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("volume"));
        QCOMPARE(spy.at(0).at(1).toDouble(), 0.5);
    }

    void signalOnlyForAChange() {
        VTSettings& s = VTSettings::shared();
        s.registerDefaults({{QStringLiteral("musicQuality"), 64}});
        QSignalSpy spy(&s, &VTSettings::valueChanged);
        s.setValue(QStringLiteral("musicQuality"), 64); // same as the default in force
        s.setValue(QStringLiteral("musicQuality"), 128);
        s.setValue(QStringLiteral("musicQuality"), 128);
        // Of the three writes, 64 over the default 64 is silent, 64 to 128 is announced, and 128
        // over 128 is silent.
        QCOMPARE(spy.count(), 1);
        s.sync();
        // Read back from the file the value is a text; the same number is still no change.
        VTSettings reopened(home.configFile());
        QSignalSpy reopenedSpy(&reopened, &VTSettings::valueChanged);
        reopened.setValue(QStringLiteral("musicQuality"), 128);
        QCOMPARE(reopenedSpy.count(), 0);
        // Removing the stored value announces the default that now applies.
        s.removeValue(QStringLiteral("musicQuality"));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(1).toInt(), 64);
        // Nothing is stored any more, so the value in force stays 64 and the second removal has
        // nothing to announce.
        s.removeValue(QStringLiteral("musicQuality"));
        QCOMPARE(spy.count(), 2);
    }

    // Writing the value the file already holds leaves the file alone: a rewrite flushes the whole
    // file to disk, and readers on other threads wait while it happens.
    void sameValueDoesNotRewriteTheFile_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("written");
        QTest::newRow("same number") << QVariant(128) << QVariant(128);
        // The file holds the text 1 and the number 1 is written over it. The types differ but the
        // text in the file would not, so this counts as the same value.
        QTest::newRow("number over its text") << QVariant(QStringLiteral("1")) << QVariant(1);
        QTest::newRow("same text") << QVariant(QStringLiteral("1")) << QVariant(QStringLiteral("1"));
    }

    void sameValueDoesNotRewriteTheFile() {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, written);
        {
            // The inner block ends this store's life before the file time is taken, so nothing it
            // writes on destruction can move that time.
            VTSettings first(home.configFile());
            first.setValue(QStringLiteral("channel"), stored);
            first.sync();
        }
        const QFileInfo before(home.configFile());
        QVERIFY(before.exists());
        const QDateTime modified = before.lastModified();
        QTest::qWait(20); // a rewrite would carry a later time
        VTSettings reopened(home.configFile());
        // Guards the test's premise: if the value had not been loaded, the next write would be a
        // real change.
        QVERIFY(reopened.hasStoredValue(QStringLiteral("channel")));
        reopened.setValue(QStringLiteral("channel"), written);
        reopened.sync();
        const QFileInfo after(home.configFile());
        QCOMPARE(after.lastModified(), modified);
        QCOMPARE(reopened.stringForKey(QStringLiteral("channel")), stored.toString());
    }

    void valuesSurviveReopening_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("integer") << QVariant(128);
        QTest::newRow("negative integer") << QVariant(-3);
        QTest::newRow("real") << QVariant(0.25);
        QTest::newRow("boolean") << QVariant(true);
        // The rows from here on use characters that can have a meaning in an INI file, such as ;
        // for a comment and = between key and value. They come back intact only if writing and
        // reading agree on the quoting.
        QTest::newRow("shortcut with ;") << QVariant(QStringLiteral("Meta+Alt+;"));
        QTest::newRow("shortcut with ,") << QVariant(QStringLiteral("Meta+Alt+,"));
        QTest::newRow("shortcut with '") << QVariant(QStringLiteral("Meta+Alt+'"));
        QTest::newRow("shortcut with /") << QVariant(QStringLiteral("Meta+Alt+/"));
        QTest::newRow("text with = and quotes") << QVariant(QStringLiteral("a=\"b\"; c"));
    }
    void valuesSurviveReopening() {
        QFETCH(QVariant, value);
        VTSettings::shared().setValue(QStringLiteral("k"), value);
        VTSettings::shared().sync();
        VTSettings reopened(home.configFile());
        // The type of the original value picks the getter, because a value read from the file is
        // text and the getter has to convert it back.
        switch (value.typeId()) {
        case QMetaType::Int:
            QCOMPARE(reopened.integerForKey(QStringLiteral("k")), value.toLongLong());
            break;
        case QMetaType::Double:
            QCOMPARE(reopened.doubleForKey(QStringLiteral("k")), value.toDouble());
            break;
        case QMetaType::Bool:
            QCOMPARE(reopened.boolForKey(QStringLiteral("k")), value.toBool());
            break;
        default:
            QCOMPARE(reopened.stringForKey(QStringLiteral("k")), value.toString());
        }
    }

    void switchesReadAsNumbers_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("read");
        QTest::newRow("1") << QVariant(1) << qint64(1);
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << qint64(1);
        QTest::newRow("2") << QVariant(2) << qint64(2);
        QTest::newRow("real 1.0") << QVariant(1.0) << qint64(1);
        // Text that is no number reads as 0 and not as an error.
        QTest::newRow("text") << QVariant(QStringLiteral("on")) << qint64(0);
    }
    void switchesReadAsNumbers() {
        QFETCH(QVariant, stored);
        QFETCH(qint64, read);
        VTSettings::shared().setValue(QStringLiteral("enableLog"), stored);
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("enableLog")), read);
    }

    // A switch is on when it equals 1; fractions and other texts are off, also after the value
    // went through the INI file.
    void switchIsOnWhenEqualToOne_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("real 1.0") << QVariant(1.0) << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("2") << QVariant(2) << false;
        // Rounded to a whole number, 0.6 and 1.4 would both become 1. These rows hold the rule
        // that the unrounded value is compared with 1.
        QTest::newRow("text 0.6") << QVariant(QStringLiteral("0.6")) << false;
        QTest::newRow("text 1.4") << QVariant(QStringLiteral("1.4")) << false;
        QTest::newRow("real 1.4") << QVariant(1.4) << false;
        QTest::newRow("text on") << QVariant(QStringLiteral("on")) << false;
        QTest::newRow("text 1 and newline") << QVariant(QStringLiteral("1x")) << false;
        QTest::newRow("absent") << QVariant() << false;
    }
    void switchIsOnWhenEqualToOne() {
        QFETCH(QVariant, stored);
        QFETCH(bool, on);
        VTSettings::shared().setValue(QStringLiteral("enableLog"), stored);
        QCOMPARE(VTSettings::shared().switchForKey(QStringLiteral("enableLog")), on);
        // The second half repeats the check on text: the real 1.0 and the boolean true must still
        // count as on after the file has turned them into characters.
        VTSettings::shared().sync();
        VTSettings reopened(home.configFile());
        QCOMPARE(reopened.switchForKey(QStringLiteral("enableLog")), on);
    }

    void anyThreadMayReadAndWrite() {
        VTSettings& s = VTSettings::shared();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&s, t] {
                const QString key = QStringLiteral("key%1").arg(t);
                for (int i = 0; i < 300; ++i) {
                    // Each thread writes its own key and reads its neighbour's, with thread 3
                    // wrapping round to key0, so reads and writes of one key overlap.
                    s.setValue(key, i);
                    (void)s.integerForKey(QStringLiteral("key%1").arg((t + 1) % 4));
                }
            });
        for (auto& t : threads)
            t.join();
        // Compared only after the joins, when no writer is left. The loop's last i is 299, and no
        // other thread writes that key.
        for (int t = 0; t < 4; ++t)
            QCOMPARE(s.integerForKey(QStringLiteral("key%1").arg(t)), 299);
    }

private:
    VTTestHome home;
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
