// The Shortcuts tab says which path the keys take: the desktop portal (against a stand-in of its
// GlobalShortcuts), or none, where it names the commands to bind in the desktop's own settings.

#include "VTFakeGlobalShortcutsPortal.h"
#include "VTTestHome.h"

#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "gui/VTPrefsShortcutsView.h"
#include "platform/dbus/VTPortalShortcutBinder.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

class TestPrefsShortcutPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thePathInUseIsShown_data() {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QString>("key");
        QTest::newRow("portal") << true << QStringLiteral("PREF_SHORTCUTS_VIA_PORTAL");
        QTest::newRow("none") << false << QStringLiteral("PREF_SHORTCUTS_VIA_NONE");
    }

    void thePathInUseIsShown() {
        QFETCH(bool, portal);
        QFETCH(QString, key);
        VTTestHome home;
        VTLocalized::installTranslations();
        std::unique_ptr<VTFakeGlobalShortcutsPortal> standIn;
        std::unique_ptr<VTPortalShortcutBinder> binder;
        if (portal) {
            standIn = std::make_unique<VTFakeGlobalShortcutsPortal>();
            QVERIFY(standIn->registerOnBus());
            binder = std::make_unique<VTPortalShortcutBinder>(VTSettings::shared());
        }
        // In the "none" row the binder was never made and the view gets a null pointer.
        VTPrefsShortcutsView view(VTSettings::shared(), binder.get());
        const auto* path = view.findChild<QLabel*>(QStringLiteral("shortcutPath"));
        QVERIFY(path);
        QCOMPARE(path->text(), VTLocalized::text(key.toLatin1().constData()));
        // The comparison above would also pass if the lookup handed back the key itself; this
        // rules that out.
        QVERIFY(path->text() != key);
        const auto* commands = view.findChild<QLabel*>(QStringLiteral("shortcutCommands"));
        QVERIFY(commands);
        // Expected in both rows, with the portal as well as without.
        for (const char* option : {"--play-pause", "--skip", "--like", "--ban", "--toggle-panel"})
            QVERIFY(commands->text().contains(QLatin1String(option)));
    }
};

QTEST_MAIN(TestPrefsShortcutPath)
#include "test_prefs_shortcut_path.moc"
