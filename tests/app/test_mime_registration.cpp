// The document types' registration: the shipped description declares the three types, the desktop
// entry lists them, and the description is installed (and the user's MIME database rebuilt) only
// when it changed.

#include "app/VTMimeRegistration.h"

#include "VTTestHome.h"

#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTest>

namespace {
// A file that cannot be opened gives the same empty string as an empty file, so a wrong
// VANTLE_SOURCE_DIR shows up as empty text.
QString sourceFile(const QString& relative) {
    QFile file(qEnvironmentVariable("VANTLE_SOURCE_DIR") + QLatin1Char('/') + relative);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The order counts: the list is compared element by element with what mimeTypesIn returns.
const QStringList kTypes{QStringLiteral("application/x-vantle-record"),
                         QStringLiteral("application/x-vantle-song"),
                         QStringLiteral("application/x-vantle-play-record")};
} // namespace

// Checks the shipped files against each other first, then feeds registerDocumentTypes broken and
// valid descriptions. Its return value tells whether it installed something, and the tests compare
// that with the file found under XDG_DATA_HOME.
class TestMimeRegistration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shippedDescriptionDeclaresTheTypes() {
        const QString description = sourceFile(QStringLiteral("resources/mime/vantle.xml"));
        QVERIFY(!description.isEmpty());
        QCOMPARE(VTMimeRegistration::mimeTypesIn(description), kTypes);
        const QString entry = sourceFile(QStringLiteral("resources/vantle.desktop"));
        QString mimeLine;
        // Without a MimeType line mimeLine stays empty, value(1) below yields an empty string, and
        // the first type checked fails by name.
        for (const QString& line : entry.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("MimeType=")))
                mimeLine = line;
        // The link handler is listed only in the desktop entry, so it is added here and not to
        // kTypes. "MimeType=a;b;" is cut to "a;b;" and then to a and b; the empty part after the
        // last semicolon is skipped.
        for (const QString& type : kTypes + QStringList{QStringLiteral("x-scheme-handler/vantle")})
            QVERIFY2(mimeLine.split(QLatin1Char('='))
                         .value(1)
                         .split(QLatin1Char(';'), Qt::SkipEmptyParts)
                         .contains(type),
                     qPrintable(type));
    }

    void brokenDescriptionDeclaresNothing_data() {
        QTest::addColumn<QString>("description");
        QTest::newRow("empty") << QString();
        // The type a/b is readable before the text breaks off with both elements open, so types
        // already collected must be dropped when parsing fails.
        QTest::newRow("not XML") << QStringLiteral("<mime-info><mime-type type=\"a/b\">");
        QTest::newRow("no types") << QStringLiteral("<mime-info/>");
    }
    void brokenDescriptionDeclaresNothing() {
        QFETCH(QString, description);
        VTTestHome home;
        QVERIFY(VTMimeRegistration::mimeTypesIn(description).isEmpty());
        // False must also mean that no file was left behind, which the next check confirms.
        QVERIFY(!VTMimeRegistration::registerDocumentTypes(description));
        QVERIFY(!QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") +
                               QStringLiteral("/mime/packages/vantle.xml")));
    }

    void installedOnlyWhenChanged() {
        VTTestHome home;
        const QString description = sourceFile(QStringLiteral("resources/mime/vantle.xml"));
        const QString installed =
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/mime/packages/vantle.xml");
        QVERIFY(VTMimeRegistration::registerDocumentTypes(description));
        QFile file(installed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), description);
        // The installed text now equals the description, so the same call reports false.
        QVERIFY(!VTMimeRegistration::registerDocumentTypes(description));
        // The checks of the installed file are done by now, so a machine without the tool skips
        // only the rebuild.
        if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
            QSKIP("update-mime-database is not installed");
        // The rebuilt database names the type of a song shortcut.
        const QString built =
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/mime/application/x-vantle-song.xml");
        // Polls for up to 30 seconds, so the rebuild may still be running when
        // registerDocumentTypes returns.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(built), 30000);
    }
};

QTEST_GUILESS_MAIN(TestMimeRegistration)
#include "test_mime_registration.moc"
