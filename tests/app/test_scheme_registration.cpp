// The desktop entry that makes the program the handler of vantle links: from a build folder its
// Exec line names the running executable (quoted as desktop entries require), and it is rewritten
// only when it changed; an installed program writes none and removes one a build folder left.

#include "VTTestHome.h"

#include "app/VTSchemeRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kTemplate = QStringLiteral("[Desktop Entry]\nType=Application\nName=Vantle\nExec=vantle %u\n"
                                         "TryExec=vantle\nMimeType=x-scheme-handler/vantle;\n");

// Creates an empty file (and its folders); returns its path.
QString touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) ? path : QString();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\nX-Vantle-Build-Registration=true\n")));
    }

    // A second start with the same executable writes nothing; a moved executable re-registers.
    // (Build folders in a temporary folder: nothing on this machine's /usr may decide the case.)
    void writtenOnlyWhenChanged() {
        VTTestHome home;
        QTemporaryDir builds;
        const QString first = touch(builds.filePath(QStringLiteral("one/src/app/vantle")));
        const QString moved = touch(builds.filePath(QStringLiteral("two/vantle")));
        const QString path = home.path() + QStringLiteral("/.local/share/applications/vantle.desktop");
        QVERIFY(VTSchemeRegistration::registerURLScheme(kTemplate, first));
        QVERIFY(QFile::exists(path));
        QVERIFY(!VTSchemeRegistration::registerURLScheme(kTemplate, first));
        QVERIFY(VTSchemeRegistration::registerURLScheme(kTemplate, moved));
        QCOMPARE(::execLine(QString::fromUtf8(readAll(path))), QStringLiteral("Exec=") + moved + " %u");
        QVERIFY(!VTSchemeRegistration::registerURLScheme(QString(), first));
    }

    // Installed means: the package's entry lies at <prefix>/share/applications beside <prefix>/bin.
    void installedOrBuildFolder_data() {
        QTest::addColumn<QString>("executable"); // below a temporary folder
        QTest::addColumn<QStringList>("files");  // made there first
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed prefix")
            << "usr/bin/vantle" << QStringList{"usr/share/applications/vantle.desktop"} << true;
        QTest::newRow("local prefix")
            << "home/me/.local/bin/vantle" << QStringList{"home/me/.local/share/applications/vantle.desktop"}
            << true;
        QTest::newRow("build folder") << "build/dev/src/app/vantle" << QStringList{} << false;
        QTest::newRow("build folder with staged data, no entry")
            << "build/bin/vantle" << QStringList{"build/share/icons/hicolor/scalable/apps/vantle.svg"}
            << false;
        QTest::newRow("entry of another program")
            << "opt/bin/vantle" << QStringList{"opt/share/applications/other.desktop"} << false;
    }

    void installedOrBuildFolder() {
        QFETCH(QString, executable);
        QFETCH(QStringList, files);
        QFETCH(bool, installed);
        VTTestHome home;
        QTemporaryDir root;
        const QString program = touch(root.filePath(executable));
        QVERIFY(!program.isEmpty());
        for (const QString& file : files)
            QVERIFY(!touch(root.filePath(file)).isEmpty());

        QCOMPARE(VTSchemeRegistration::isInstalledExecutable(program), installed);
        // Installed, nothing is written (and xdg-mime is not asked); from a build folder, the entry.
        QCOMPARE(VTSchemeRegistration::registerURLScheme(kTemplate, program), !installed);
        const QString user = home.path() + QStringLiteral("/.local/share/applications/vantle.desktop");
        QCOMPARE(QFile::exists(user), !installed);
    }

    // An installed start removes the entry a build folder registered earlier (it would hide the
    // package's entry of the same name); an entry the user wrote stays.
    void installedRemovesOnlyWhatABuildLeft_data() {
        QTest::addColumn<bool>("leftByBuild");
        QTest::newRow("left by a build folder") << true;
        QTest::newRow("the user's own") << false;
    }

    void installedRemovesOnlyWhatABuildLeft() {
        QFETCH(bool, leftByBuild);
        VTTestHome home;
        QTemporaryDir root;
        const QString user = home.path() + QStringLiteral("/.local/share/applications/vantle.desktop");
        if (leftByBuild) {
            QVERIFY(VTSchemeRegistration::registerURLScheme(
                kTemplate, touch(root.filePath(QStringLiteral("build/src/app/vantle")))));
        } else {
            QVERIFY(!touch(user).isEmpty());
            QFile own(user);
            QVERIFY(own.open(QIODevice::WriteOnly));
            own.write(kTemplate.toUtf8());
        }
        QVERIFY(QFile::exists(user));

        const QString installed = touch(root.filePath(QStringLiteral("usr/bin/vantle")));
        QVERIFY(!touch(root.filePath(QStringLiteral("usr/share/applications/vantle.desktop"))).isEmpty());
        QVERIFY(!VTSchemeRegistration::registerURLScheme(kTemplate, installed));
        QCOMPARE(QFile::exists(user), !leftByBuild);
    }
};

QTEST_GUILESS_MAIN(TestSchemeRegistration)
#include "test_scheme_registration.moc"
