// The General tab's start-at-login switch, clicked as a person does: on writes the autostart
// entry, off removes it, and the switch shows an entry that was already there.

#include "VTTestHome.h"

#include "base/VTAutostartEntry.h"
#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "gui/VTPrefsGeneralView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QStyle>
#include <QTest>

#include <memory>

// Clicks the check box of a real VTPrefsGeneralView and compares it with the entry file on disk. A
// VTTestHome is built before each case and destroyed after it, so every view and every entry here
// is made while one is alive. One case goes from the box to the file and back, the other from an
// existing entry to the box.
class TestPrefsAutostart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home_ = std::make_unique<VTTestHome>(); }
    void cleanup() { home_.reset(); }

    void theSwitchWritesAndRemovesTheEntry() {
        VTPrefsGeneralView view(VTSettings::shared());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* box = view.findChild<QCheckBox*>(QStringLiteral("startAtLogin"));
        QVERIFY(box);
        QCOMPARE(box->accessibleName(), VTLocalized::text("PREF_START_AT_LOGIN"));
        QVERIFY(!box->isChecked());
        // Half the indicator's width in, at mid-height. With no position given, mouseClick() aims
        // at the widget's centre, which in a box wider than its contents can fall outside the part
        // that toggles.
        const QPoint inside(box->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2, box->height() / 2);
        QTest::mouseClick(box, Qt::LeftButton, {}, inside);
        QTRY_VERIFY(QFileInfo::exists(VTAutostartEntry::path()));
        QVERIFY(box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton, {}, inside);
        QTRY_VERIFY(!QFileInfo::exists(VTAutostartEntry::path()));
        QVERIFY(!box->isChecked());
    }

    void anEntryAlreadyThereShowsAsOn() {
        // The entry has to exist before the view is built: the case neither shows nor clicks it,
        // so the box must take its state during construction.
        QVERIFY(VTAutostartEntry::setEnabled(true));
        VTPrefsGeneralView view(VTSettings::shared());
        auto* box = view.findChild<QCheckBox*>(QStringLiteral("startAtLogin"));
        QVERIFY(box);
        QVERIFY(box->isChecked());
    }

private:
    std::unique_ptr<VTTestHome> home_;
};

QTEST_MAIN(TestPrefsAutostart)
#include "test_prefs_autostart.moc"
