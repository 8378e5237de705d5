#include "base/VTDefaults.h"
#include "base/VTErrorLog.h"
#include "base/VTSettings.h"
#include "base/VTShortcutBinder.h"

#include "VTTestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {
class RecordingBinder : public VTShortcutBinder {
public:
    QList<QMap<QString, QString>> registered;
    void registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) override {
        registered.append(defaultsByKey);
    }
    void bindShortcut(const QString&, std::function<void()>) override {}
    bool isAvailable() const override { return false; }
};

const QStringList kShortcutKeys{"playShortcut", "skipShortcut",        "rateShortcut",
                                "banShortcut",  "togglePanelShortcut", "showPrefsPanel"};

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The child: one start's worth of the log set-up, then a few lines on the standard error stream.
// Modes: "start" (one redirection), "twice" (redirected again half-way, as when the setting is
// switched off and on while running).
int childMain(const char* mode) {
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    VTSettings& settings = VTSettings::shared();
    VTDefaults::makeDefaultPreference(settings, nullptr);
    VTErrorLog::sharedErrorLog();
    VTDefaults::redirectConsoleLogToDocumentFolder(settings);
    const QByteArray run = qgetenv("CHILD_RUN");
    std::fprintf(stderr, "plain line of run %s\n", run.constData());
    VTErrorLog::logErrorWith(QStringLiteral("<VTChild>"), QStringLiteral("load"),
                             QStringLiteral("disk full"));
    if (std::strcmp(mode, "twice") == 0) {
        VTDefaults::redirectConsoleLogToDocumentFolder(settings);
        std::fprintf(stderr, "after the second redirection\n");
    }
    VTErrorLog::logStateWith(QStringLiteral("<VTChild>"), QStringLiteral("play"), QStringLiteral("playing"));
    std::fflush(stderr);
    return 0;
}
} // namespace

class TestDefaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home.reset(); }

    void firstStartYieldsTheTable() {
        VTSettings& s = VTSettings::shared();
        RecordingBinder binder;
        VTDefaults::makeDefaultPreference(s, &binder);
        const QList<QPair<QString, double>> expected{{"channel", 1},
                                                     {"volume", 1.0},
                                                     {"versionsLimit", 100},
                                                     {"displayAlbumCoverOnDock", 1},
                                                     {"enableNotification", 1},
                                                     {"enableEmulateITunes", 1},
                                                     {"showDockIcon", 1},
                                                     {"filterAds", 1},
                                                     {"enableLog", 1},
                                                     {"enableLogFile", 1},
                                                     {"useMediaKey", 1},
                                                     {"musicQuality", 64},
                                                     {"pro_musicQuality", 192}};
        QCOMPARE(s.registeredDefaults().size(), expected.size());
        for (const auto& [key, value] : expected) {
            QVERIFY2(!s.hasStoredValue(key), qPrintable(key));
            QCOMPARE(s.doubleForKey(key), value);
        }
        QCOMPARE(s.initialValues(), s.registeredDefaults());
        QCOMPARE(binder.registered.size(), 1);
        QCOMPARE(binder.registered.first(), VTDefaults::defaultShortcuts());
    }

    void defaultShortcutsAreMetaAltKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("qtKey");
        QTest::newRow("play") << "playShortcut" << int(Qt::Key_Semicolon);
        QTest::newRow("skip") << "skipShortcut" << int(Qt::Key_Apostrophe);
        QTest::newRow("rate") << "rateShortcut" << int(Qt::Key_Comma);
        QTest::newRow("ban") << "banShortcut" << int(Qt::Key_Period);
        QTest::newRow("toggle panel") << "togglePanelShortcut" << int(Qt::Key_Slash);
        QTest::newRow("preferences") << "showPrefsPanel" << int(Qt::Key_P);
    }
    void defaultShortcutsAreMetaAltKeys() {
        QFETCH(QString, key);
        QFETCH(int, qtKey);
        const QString text = VTDefaults::defaultShortcuts().value(key);
        const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
        QCOMPARE(seq.count(), 1);
        QCOMPARE(seq[0].key(), Qt::Key(qtKey));
        QCOMPARE(seq[0].keyboardModifiers(), Qt::MetaModifier | Qt::AltModifier);
        QCOMPARE(seq.toString(QKeySequence::PortableText), text); // the stored form is canonical
    }

    void storedValuesWin() {
        VTSettings& s = VTSettings::shared();
        s.setValue(QStringLiteral("musicQuality"), 128);
        s.setValue(QStringLiteral("playShortcut"), QStringLiteral("Ctrl+Alt+,"));
        s.sync();
        VTSettings reopened(home.configFile());
        VTDefaults::makeDefaultPreference(reopened, nullptr);
        QCOMPARE(reopened.integerForKey(QStringLiteral("musicQuality")), 128);
        QCOMPARE(reopened.stringForKey(QStringLiteral("playShortcut")), QStringLiteral("Ctrl+Alt+,"));
        QCOMPARE(reopened.stringForKey(QStringLiteral("skipShortcut")), QStringLiteral("Meta+Alt+'"));
    }

    void markerClearsTheShortcuts_data() {
        QTest::addColumn<QVariant>("marker");
        QTest::newRow("text") << QVariant(QStringLiteral("yes"));
        QTest::newRow("zero") << QVariant(0);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("empty text") << QVariant(QString());
    }
    void markerClearsTheShortcuts() {
        QFETCH(QVariant, marker);
        VTSettings& s = VTSettings::shared();
        for (const QString& key : kShortcutKeys)
            s.setValue(key, QStringLiteral("Ctrl+F1"));
        s.setValue(QStringLiteral("channel"), 7);
        s.setValue(QStringLiteral("shortcutDidRegistered"), marker);
        VTDefaults::makeDefaultPreference(s, nullptr);
        QVERIFY(!s.hasStoredValue(QStringLiteral("shortcutDidRegistered")));
        for (const QString& key : kShortcutKeys) {
            QVERIFY2(!s.hasStoredValue(key), qPrintable(key));
            QCOMPARE(s.stringForKey(key), VTDefaults::defaultShortcuts().value(key));
        }
        QCOMPARE(s.integerForKey(QStringLiteral("channel")), 7); // other keys untouched
    }

    void withoutMarkerShortcutsStay() {
        VTSettings& s = VTSettings::shared();
        s.setValue(QStringLiteral("banShortcut"), QStringLiteral("Ctrl+F1"));
        VTDefaults::makeDefaultPreference(s, nullptr);
        QCOMPARE(s.stringForKey(QStringLiteral("banShortcut")), QStringLiteral("Ctrl+F1"));
    }

    void resetRestoresTheTable() {
        VTSettings& s = VTSettings::shared();
        VTDefaults::makeDefaultPreference(s, nullptr);
        s.setValue(QStringLiteral("volume"), 0.25);
        s.setValue(QStringLiteral("musicQuality"), 192);
        s.revertToInitialValues();
        QCOMPARE(s.doubleForKey(QStringLiteral("volume")), 1.0);
        QCOMPARE(s.integerForKey(QStringLiteral("musicQuality")), 64);
    }

    // Each start begins an empty "error.log" that collects the standard error stream.
    void logFileOfEachStart_data() {
        QTest::addColumn<int>("enableLog");
        QTest::addColumn<int>("enableLogFile");
        QTest::newRow("log and file on") << 1 << 1;
        QTest::newRow("log off, file on") << 0 << 1;
        QTest::newRow("file off") << 1 << 0;
        QTest::newRow("file switch 2 is off") << 1 << 2;
    }
    void logFileOfEachStart() {
        QFETCH(int, enableLog);
        QFETCH(int, enableLogFile);
        VTSettings::shared().setValue(QStringLiteral("enableLog"), enableLog);
        VTSettings::shared().setValue(QStringLiteral("enableLogFile"), enableLogFile);
        VTSettings::shared().sync();
        const QString logFile = home.dataFolder() + QStringLiteral("/error.log");
        for (int run = 1; run <= 2; ++run) {
            const auto [status, childErr] = runChild("start", run);
            QCOMPARE(status, 0);
            const QByteArray plain = "plain line of run " + QByteArray::number(run) + "\n";
            const QByteArray where = enableLogFile == 1 ? readFile(logFile) : childErr;
            if (enableLogFile == 1) {
                QVERIFY2(childErr.isEmpty(), childErr.constData());
                QVERIFY(where.startsWith(plain)); // nothing of the run before
            } else {
                QVERIFY(!QFile::exists(logFile));
            }
            QVERIFY(where.contains(plain));
            QCOMPARE(where.contains("ERROR Log: <VTChild> load returns an Error = disk full\n"),
                     enableLog == 1);
            QCOMPARE(where.contains("State Log: <VTChild> play has a state = playing\n"), enableLog == 1);
        }
    }

    void switchingOnAgainEmptiesTheFile() {
        const auto [status, childErr] = runChild("twice", 1);
        QCOMPARE(status, 0);
        QVERIFY(childErr.isEmpty());
        const QByteArray log = readFile(home.dataFolder() + QStringLiteral("/error.log"));
        QCOMPARE(log, QByteArray("after the second redirection\n"
                                 "State Log: <VTChild> play has a state = playing\n"));
    }

    void streamStaysWhenNoFileCanBeHad_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("log file is a folder") << "folder";
        QTest::newRow("data folder cannot be made") << "no data folder";
    }
    void streamStaysWhenNoFileCanBeHad() {
        QFETCH(QString, obstacle);
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(home.dataFolder() + QStringLiteral("/error.log/inside")));
        } else {
            // A regular file where the data folder's parent should be.
            const QString blocker = home.path() + QStringLiteral("/blocker");
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
            qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/share")).toUtf8());
        }
        const auto [status, childErr] = runChild("start", 1);
        QCOMPARE(status, 0);
        QVERIFY2(childErr.contains("plain line of run 1\n"), childErr.constData());
        QVERIFY(childErr.contains("State Log: <VTChild> play has a state = playing\n"));
    }

private:
    std::pair<int, QByteArray> runChild(const char* mode, int run) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CHILD_RUN"), QString::number(run));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), QString::fromLatin1(mode)});
        if (!child.waitForFinished(30000))
            return {-1, {}};
        return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
                child.readAllStandardError()};
    }

    VTTestHome home;
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return childMain(argv[2]);
    QCoreApplication app(argc, argv);
    TestDefaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_defaults.moc"
