// The packaged resources are registered by libvantle.so as it loads, for every program that uses
// it: nothing references their registration, so a change in how the library is linked could
// silently leave them out.

#include "base/VTConfig.h"

#include <QFile>
#include <QTest>

class TestResources : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // This test uses the library as any program does (otherwise the linker drops it).
    void initTestCase() { QVERIFY(!VTConfig::compiledDefaults().webBase.isEmpty()); }

    void resourceIsPackaged_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("default channel catalogue") << ":/data/channels.plist";
        QTest::newRow("album placeholder") << ":/images/albumfail.png";
        QTest::newRow("user placeholder") << ":/images/user.png";
        QTest::newRow("English texts") << ":/i18n/vantle_en.qm";
        QTest::newRow("Chinese texts") << ":/i18n/vantle_zh_CN.qm";
    }
    void resourceIsPackaged() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(file.size() > 0);
    }
};

QTEST_GUILESS_MAIN(TestResources)
#include "test_resources.moc"
