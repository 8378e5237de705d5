// The desktop's colour scheme from the portal on a private session bus ("color-scheme" read at
// start and followed through SettingChanged), and the palette's window colour without a portal or
// without a preference.

#include "VTFakePortal.h"

#include "gui/VTColorSchemeWatcher.h"

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

// Drives VTColorSchemeWatcher from two sources: a fake portal on the bus and the application
// palette. A portal value of 1 means dark and 2 light, while 0 leaves the decision to the
// palette's window colour, as does a bus with no portal. The portal has to be registered before
// the watcher is built, because the first scheme is expected without any change signal. Each test
// also counts darkChanged, which must fire only when isDark() really flips.
class TestColorScheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The palette belongs to the whole application, so the dark one set by the last test must not
    // leak into another.
    void cleanup() { QApplication::setPalette(QPalette(Qt::white)); }

    void followsThePortal_data() {
        QTest::addColumn<uint>("initial");
        QTest::addColumn<bool>("initialDark");
        QTest::addColumn<uint>("changed");
        QTest::addColumn<bool>("changedDark");
        QTest::newRow("dark, then light") << 1u << true << 2u << false;
        QTest::newRow("light, then dark") << 2u << false << 1u << true;
        QTest::newRow("dark, then no preference on a light palette") << 1u << true << 0u << false;
    }
    void followsThePortal() {
        QFETCH(uint, initial);
        QFETCH(bool, initialDark);
        QFETCH(uint, changed);
        QFETCH(bool, changedDark);
        QApplication::setPalette(QPalette(Qt::white));
        VTFakePortal portal(initial);
        QVERIFY(portal.registerOnBus());
        VTColorSchemeWatcher watcher;
        QTRY_COMPARE(watcher.portalColorScheme(), static_cast<int>(initial));
        QCOMPARE(watcher.isDark(), initialDark);
        // The spy starts after the initial scheme has settled, so it counts only the later change:
        // 1 to 2 turns dark into light and gives one signal.
        QSignalSpy darkChanged(&watcher, &VTColorSchemeWatcher::darkChanged);
        portal.setColorScheme(changed);
        QTRY_COMPARE(watcher.portalColorScheme(), static_cast<int>(changed));
        QCOMPARE(watcher.isDark(), changedDark);
        QCOMPARE(darkChanged.count(), initialDark != changedDark ? 1 : 0);
    }

    void withoutPortalThePaletteDecides() {
        QApplication::setPalette(QPalette(Qt::white));
        VTColorSchemeWatcher watcher;
        QVERIFY(!watcher.isDark());
        QSignalSpy darkChanged(&watcher, &VTColorSchemeWatcher::darkChanged);
        QPalette dark(QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        QApplication::setPalette(dark);
        QTRY_VERIFY(watcher.isDark());
        QCOMPARE(darkChanged.count(), 1);
        QCOMPARE(watcher.portalColorScheme(), -1);
    }
};

QTEST_MAIN(TestColorScheme)
#include "test_color_scheme.moc"
