#include "base/VTConfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {
const QByteArray kSecretKey = "0123456789abcdef0123456789SECRET";

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

int childMain(const char* path) {
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const VTConfig c = VTConfig::fromCommandLineOrExit(
        {QStringLiteral("vantle"), QStringLiteral("--config"), QString::fromLocal8Bit(path)});
    std::printf("loaded %s\n", qPrintable(c.webBase));
    return 0;
}
} // namespace

class TestConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void overridesKeyByKey() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("c.json"),
                                       "{\"webBase\": \"http://127.0.0.1:8080\", \"shareKey\": \"" +
                                           kSecretKey + "\", \"shareIV\": \"iv\"}");
        QString error;
        const std::optional<VTConfig> c = VTConfig::loadFile(path, VTConfig::compiledDefaults(), &error);
        QVERIFY2(c, qPrintable(error));
        QCOMPARE(c->webBase, QStringLiteral("http://127.0.0.1:8080"));
        QCOMPARE(c->webHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(c->musicDataBase, VTConfig::compiledDefaults().musicDataBase);
        QCOMPARE(c->shareKey, kSecretKey);
        QCOMPARE(c->shareIV, QByteArray("iv"));
        QVERIFY(VTConfig::compiledDefaults().shareKey.isEmpty()); // never compiled in
    }

    void errorsNameTheFileAndKey_data() {
        QTest::addColumn<QByteArray>("content"); // empty: the file does not exist
        QTest::addColumn<QString>("mentions");
        QTest::newRow("missing file") << QByteArray() << "cannot be read";
        QTest::newRow("not json") << QByteArray("{webBase: 1") << "is not JSON";
        QTest::newRow("not an object") << QByteArray("[\"webBase\"]") << "is not a JSON object";
        QTest::newRow("unknown key") << QByteArray("{\"webbase\": \"http://a.b\"}") << "\"webbase\"";
        QTest::newRow("base of another scheme")
            << QByteArray("{\"noticeBase\": \"ftp://a.b\"}") << "\"noticeBase\"";
        QTest::newRow("base with a trailing slash")
            << QByteArray("{\"shareBase\": \"https://a.b/\"}") << "\"shareBase\"";
        QTest::newRow("base with a path")
            << QByteArray("{\"imageBase\": \"https://a.b/img\"}") << "\"imageBase\"";
        QTest::newRow("base without host") << QByteArray("{\"webBase\": \"https://\"}") << "\"webBase\"";
        QTest::newRow("base not a text") << QByteArray("{\"catalogueBase\": 8080}") << "\"catalogueBase\"";
        QTest::newRow("key not a text") << QByteArray("{\"shareKey\": 5}") << "\"shareKey\"";
        QTest::newRow("secret next to a bad key")
            << QByteArray("{\"shareKey\": \"" + kSecretKey + "\", \"websiteBase\": \"javascript:x\"}")
            << "\"websiteBase\"";
        QTest::newRow("credentials in a base")
            << QByteArray("{\"webBase\": \"https://user:SECRET@a.b\"}") << "\"webBase\"";
    }
    void errorsNameTheFileAndKey() {
        QFETCH(QByteArray, content);
        QFETCH(QString, mentions);
        QTemporaryDir dir;
        const QString path = content.isEmpty() ? dir.filePath(QStringLiteral("absent.json"))
                                               : writeFile(dir, QStringLiteral("bad.json"), content);
        QString error;
        QVERIFY(!VTConfig::loadFile(path, VTConfig::compiledDefaults(), &error));
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY2(error.contains(mentions), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1String("SECRET")), qPrintable(error));
    }

    void commandLineAndEnvironment_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withEnvironment");
        QTest::addColumn<QString>("webBase"); // empty: an error
        const QString a = QStringLiteral("A");
        QTest::newRow("nothing named")
            << QStringList{"vantle"} << false << VTConfig::compiledDefaults().webBase;
        QTest::newRow("option") << QStringList{"vantle", "--config", "A"} << false << "http://a.example";
        QTest::newRow("option with =") << QStringList{"vantle", "--config=A"} << false << "http://a.example";
        QTest::newRow("environment") << QStringList{"vantle", "vantle://channel/1"} << true
                                     << "http://b.example";
        QTest::newRow("option wins") << QStringList{"vantle", "--config", "A"} << true << "http://a.example";
        QTest::newRow("option without file") << QStringList{"vantle", "--config"} << true << "";
        QTest::newRow("after --") << QStringList{"vantle", "--", "--config", "A"} << false
                                  << VTConfig::compiledDefaults().webBase;
    }
    void commandLineAndEnvironment() {
        QFETCH(QStringList, args);
        QFETCH(bool, withEnvironment);
        QFETCH(QString, webBase);
        QTemporaryDir dir;
        const QString fileA = writeFile(dir, QStringLiteral("a.json"), "{\"webBase\": \"http://a.example\"}");
        const QString fileB = writeFile(dir, QStringLiteral("b.json"), "{\"webBase\": \"http://b.example\"}");
        for (QString& arg : args)
            arg.replace(QStringLiteral("A"), fileA);
        QString error;
        const auto c = VTConfig::fromCommandLine(args, withEnvironment ? fileB : QString(), &error);
        QCOMPARE(c.has_value(), !webBase.isEmpty());
        if (c)
            QCOMPARE(c->webBase, webBase);
        else
            QVERIFY(error.contains(QLatin1String("--config")));
    }

    void badFileEndsTheProcessWithStatus2() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("c.json"),
                                       "{\"shareIV\": \"SECRET-IV\", \"musicSiteBase\": \"file:///etc\"}");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), path});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 2);
        const QByteArray err = child.readAllStandardError();
        QVERIFY2(err.contains(path.toLocal8Bit()) && err.contains("\"musicSiteBase\""), err.constData());
        QVERIFY(!err.contains("SECRET"));
        QVERIFY(child.readAllStandardOutput().isEmpty());
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return childMain(argv[2]);
    QCoreApplication app(argc, argv);
    TestConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_config.moc"
