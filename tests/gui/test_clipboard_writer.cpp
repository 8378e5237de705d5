// The clipboard hook on a private X server: another X client (this program started again) reads
// the copied link from both the clipboard and the primary selection.

#include "gui/VTClipboardWriter.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>

class TestClipboardWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copiesToClipboardAndSelection_data();
    void copiesToClipboardAndSelection();
};

void TestClipboardWriter::copiesToClipboardAndSelection_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("short link") << "http://127.0.0.1:8610/s/0123456789";
    QTest::newRow("markup stays text") << "<b>http://x/</b>";
    QTest::newRow("chinese") << QStringLiteral("http://例子.测试/s/晴天");
}

void TestClipboardWriter::copiesToClipboardAndSelection() {
    QFETCH(QString, text);
    QApplication::clipboard()->setText(QStringLiteral("old content"));
    QVERIFY(VTClipboardWriter::copyText(text));
    QVERIFY(QApplication::clipboard()->supportsSelection());
    // The reader is another X client: the text must come from the X server, not from our memory.
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-clipboard")});
    QVERIFY(reader.waitForStarted());
    // Answer the reader's selection requests while it runs.
    QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 30000);
    QCOMPARE(reader.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('|'))));
    QCOMPARE(lines.at(0), QStringLiteral("clipboard:") + text);
    QCOMPARE(lines.at(1), QStringLiteral("selection:") + text);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--print-clipboard") == 0) {
        QGuiApplication app(argc, argv);
        const QByteArray out =
            "clipboard:" + QGuiApplication::clipboard()->text(QClipboard::Clipboard).toUtf8() +
            "\nselection:" + QGuiApplication::clipboard()->text(QClipboard::Selection).toUtf8() + "\n";
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    TestClipboardWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_clipboard_writer.moc"
