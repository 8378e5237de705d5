// The autostart entry: where it goes (XDG_CONFIG_HOME, else ~/.config, a relative value ignored),
// what it says, and that switching it off leaves nothing behind.

#include "VTTestHome.h"

#include "base/VTAutostartEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

class TestAutostartEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writtenAndRemoved_data() {
        QTest::addColumn<QString>("configHome"); // relative to the temporary home; "-" unset
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CONFIG_HOME")
            << QStringLiteral("xdg") << QStringLiteral("xdg/autostart/vantle.desktop");
        QTest::newRow("unset") << QStringLiteral("-") << QStringLiteral(".config/autostart/vantle.desktop");
        QTest::newRow("relative, ignored")
            << QStringLiteral("relative") << QStringLiteral(".config/autostart/vantle.desktop");
    }

    void writtenAndRemoved() {
        QFETCH(QString, configHome);
        QFETCH(QString, expected);
        VTTestHome home;
        if (configHome == QLatin1String("-"))
            qunsetenv("XDG_CONFIG_HOME");
        else if (configHome == QLatin1String("relative"))
            qputenv("XDG_CONFIG_HOME", "relative/config");
        else
            qputenv("XDG_CONFIG_HOME", (home.path() + QLatin1Char('/') + configHome).toUtf8());
        const QString path = home.path() + QLatin1Char('/') + expected;
        QCOMPARE(VTAutostartEntry::path(), path);
        QVERIFY(!VTAutostartEntry::isEnabled());

        QString error;
        QVERIFY2(VTAutostartEntry::setEnabled(true, &error), qPrintable(error));
        QVERIFY(VTAutostartEntry::isEnabled());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
        QVERIFY(lines.contains("Exec=vantle --autostart"));
        QVERIFY(lines.contains("Type=Application"));
        file.close();

        // Written again: one entry, the same text.
        QVERIFY(VTAutostartEntry::setEnabled(true));
        QVERIFY(VTAutostartEntry::setEnabled(false, &error));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!VTAutostartEntry::isEnabled());
        // Off when already off.
        QVERIFY(VTAutostartEntry::setEnabled(false));
    }

    void aFolderThatCannotBeMadeIsReported() {
        VTTestHome home;
        const QString blocker = home.path() + QStringLiteral("/file");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        QString error;
        QVERIFY(!VTAutostartEntry::setEnabled(true, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!VTAutostartEntry::isEnabled());
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "test_autostart_entry.moc"
