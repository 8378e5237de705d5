// The desktop's file dialogs: the extension a saved file gets, and the progress window of the
// file operations (it appears only for an operation that takes a while, and goes when it ends).

#include "gui/VTQtFileDialogs.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTest>

// Sends typed paths through the static extension helper, then drives the progress indicator by the
// integer handle that begin returns: look up the window by it, and end it with the same number.
// The extension cases come from the function with the _data suffix, which Qt Test runs first and
// whose rows QFETCH reads. Windows are held in a QPointer, which turns null once the dialog is
// destroyed, so a deletion that happens later in the event loop can be waited for.
class TestFileDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void savedFileGetsItsExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("none") << QStringLiteral("/tmp/mine") << QStringLiteral("/tmp/mine.vtrecord");
        QTest::newRow("its own") << QStringLiteral("/tmp/mine.vtrecord")
                                 << QStringLiteral("/tmp/mine.vtrecord");
        QTest::newRow("its own, other case")
            << QStringLiteral("/tmp/mine.VTRecord") << QStringLiteral("/tmp/mine.VTRecord");
        // A foreign suffix is kept and the expected one is added after it, so mine.txt and
        // mine.vtrecord can't end up as the same file.
        QTest::newRow("another") << QStringLiteral("/tmp/mine.txt")
                                 << QStringLiteral("/tmp/mine.txt.vtrecord");
        // The only dot is in the folder's name, so a search for a dot in the whole path would
        // wrongly find an extension here.
        QTest::newRow("a dot in the folder")
            << QStringLiteral("/tmp/a.b/mine") << QStringLiteral("/tmp/a.b/mine.vtrecord");
    }
    void savedFileGetsItsExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QCOMPARE(VTQtFileDialogs::withExtension(typed, {QStringLiteral("vtrecord")}), saved);
        QVERIFY(VTQtFileDialogs::nameFilterFor({QStringLiteral("vtrecord")})
                    .endsWith(QStringLiteral("(*.vtrecord)")));
    }

    void progressWindowComesForLongOperationsOnly() {
        VTQtFileDialogs dialogs;
        const int quick = dialogs.beginProgressIndicator(QStringLiteral("Quick"));
        QPointer<QProgressDialog> quickWindow = dialogs.progressWindow(quick);
        QVERIFY(quickWindow);
        // No events are processed between begin and this check, so a delayed show can't have
        // happened yet.
        QVERIFY(!quickWindow->isVisible());
        dialogs.endProgressIndicator(quick);
        QTRY_VERIFY(!quickWindow); // closed and deleted, never shown

        const int slow = dialogs.beginProgressIndicator(QStringLiteral("Slow"));
        QPointer<QProgressDialog> slowWindow = dialogs.progressWindow(slow);
        QTRY_VERIFY(slowWindow && slowWindow->isVisible());
        QCOMPARE(slowWindow->labelText(), QStringLiteral("Slow"));
        QVERIFY(!slowWindow->accessibleName().isEmpty());
        QVERIFY(slowWindow->windowModality() == Qt::NonModal);
        dialogs.endProgressIndicator(slow);
        QTRY_VERIFY(!slowWindow);
        dialogs.endProgressIndicator(slow); // a second end does nothing
    }
};

QTEST_MAIN(TestFileDialogs)
#include "test_file_dialogs.moc"
