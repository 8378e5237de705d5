#include "base/VTService.h"

#include "VTTestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

class TestDataFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home.reset(); }

    void missingFolderIsCreatedWithItsParents() {
        const QString base = home.path() + QStringLiteral("/a/b/share");
        qputenv("XDG_DATA_HOME", base.toUtf8());
        const std::optional<QString> folder = VTService::pathToDataFileFolder();
        QCOMPARE(folder, std::optional<QString>(base + QStringLiteral("/vantle")));
        QVERIFY(QFileInfo(*folder).isDir());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(*folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }

    void existingFolderIsReturnedUnchanged() {
        QVERIFY(QDir().mkpath(home.dataFolder()));
        QFile::setPermissions(home.dataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadGroup | QFile::ExeGroup);
        QFile keep(home.dataFolder() + QStringLiteral("/vtdata.db"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QCOMPARE(VTService::pathToDataFileFolder(), std::optional<QString>(home.dataFolder()));
        QVERIFY(keep.exists());
        QVERIFY(QFile::permissions(home.dataFolder()) & QFile::ReadGroup);
    }

    void computedOnEveryCall() {
        QCOMPARE(VTService::pathToDataFileFolder(), std::optional<QString>(home.dataFolder()));
        const QString other = home.path() + QStringLiteral("/other");
        qputenv("XDG_DATA_HOME", other.toUtf8());
        QCOMPARE(VTService::pathToDataFileFolder(),
                 std::optional<QString>(other + QStringLiteral("/vantle")));
        // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
        qputenv("XDG_DATA_HOME", "relative/share");
        QCOMPARE(VTService::pathToDataFileFolder(),
                 std::optional<QString>(home.path() + QStringLiteral("/.local/share/vantle")));
    }

    void noFolderWhenItCannotBeMade_data() {
        QTest::addColumn<QString>("blocker"); // a regular file at this path below the home
        QTest::addColumn<QString>("dataHome");
        QTest::newRow("file in the folder's place") << ".local/share/vantle"
                                                    << ".local/share";
        QTest::newRow("file in a parent's place") << "blocked"
                                                  << "blocked/share";
    }
    void noFolderWhenItCannotBeMade() {
        QFETCH(QString, blocker);
        QFETCH(QString, dataHome);
        QFile f(home.path() + QLatin1Char('/') + blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv("XDG_DATA_HOME", (home.path() + QLatin1Char('/') + dataHome).toUtf8());
        QCOMPARE(VTService::pathToDataFileFolder(), std::nullopt);
    }

private:
    VTTestHome home;
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "test_data_folder.moc"
