// The desktop entry that makes the program the handler of vantle links: its Exec line names the
// running executable (quoted as desktop entries require), and it is rewritten only when it changed.

#include "VTTestHome.h"

#include "app/VTSchemeRegistration.h"

#include <QFile>
#include <QTest>

namespace {
const QString kTemplate = QStringLiteral("[Desktop Entry]\nType=Application\nName=Vantle\nExec=vantle %u\n"
                                         "TryExec=vantle\nMimeType=x-scheme-handler/vantle;\n");

QString execLine(const QString& entry) {
    for (const QString& line : entry.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec=")))
            return line;
    return {};
}
} // namespace

class TestSchemeRegistration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execLine_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain path") << QStringLiteral("/usr/bin/vantle")
                                    << QStringLiteral("Exec=/usr/bin/vantle %u");
        QTest::newRow("space") << QStringLiteral("/opt/My Apps/vantle")
                               << QStringLiteral("Exec=\"/opt/My Apps/vantle\" %u");
        // Inside quotes "$" is escaped with a backslash, which the string rules escape again.
        QTest::newRow("dollar") << QStringLiteral("/tmp/a$b/vantle")
                                << QStringLiteral("Exec=\"/tmp/a\\\\$b/vantle\" %u");
        QTest::newRow("double quote")
            << QStringLiteral("/tmp/a\"b/vantle") << QStringLiteral("Exec=\"/tmp/a\\\\\"b/vantle\" %u");
        QTest::newRow("backslash") << QStringLiteral("/tmp/a\\b/vantle")
                                   << QStringLiteral("Exec=\"/tmp/a\\\\\\\\b/vantle\" %u");
    }

    void execLine() {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        const QString entry = VTSchemeRegistration::desktopEntryFor(kTemplate, executable);
        QCOMPARE(::execLine(entry), exec);
        QVERIFY(entry.contains(QStringLiteral("\nTryExec=") + executable + QLatin1Char('\n')));
        QVERIFY(entry.contains(QStringLiteral("MimeType=x-scheme-handler/vantle;")));
    }

    // A second start with the same executable writes nothing; a moved executable re-registers.
    void writtenOnlyWhenChanged() {
        VTTestHome home;
        const QString path = home.path() + QStringLiteral("/.local/share/applications/vantle.desktop");
        QVERIFY(VTSchemeRegistration::registerURLScheme(kTemplate, QStringLiteral("/usr/bin/vantle")));
        QVERIFY(QFile::exists(path));
        QVERIFY(!VTSchemeRegistration::registerURLScheme(kTemplate, QStringLiteral("/usr/bin/vantle")));
        QVERIFY(VTSchemeRegistration::registerURLScheme(kTemplate, QStringLiteral("/opt/vantle/vantle")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(::execLine(QString::fromUtf8(file.readAll())), QStringLiteral("Exec=/opt/vantle/vantle %u"));
        QVERIFY(!VTSchemeRegistration::registerURLScheme(QString(), QStringLiteral("/usr/bin/vantle")));
    }
};

QTEST_GUILESS_MAIN(TestSchemeRegistration)
#include "test_scheme_registration.moc"
