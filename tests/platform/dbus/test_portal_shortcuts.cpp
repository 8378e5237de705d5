// Global shortcuts through the desktop portal's GlobalShortcuts, against a stand-in portal on a
// private session bus: the keys are bound in one session with their descriptions and preferred
// triggers, an activation runs the key's action, a changed setting binds again, and a bus without
// the portal is told apart.

#include "VTFakeGlobalShortcutsPortal.h"
#include "VTTestHome.h"

#include "base/VTSettings.h"
#include "platform/dbus/VTPortalShortcutBinder.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

namespace {
// The stand-in on a thread of its own, as the real portal is a process of its own: a blocking call
// of the program's is answered while the main thread waits.
struct PortalThread {
    PortalThread() {
        thread.start();
        anchor->moveToThread(&thread);
        QMetaObject::invokeMethod(
            anchor,
            [this] {
                portal = new VTFakeGlobalShortcutsPortal;
                registered = portal->registerOnBus();
            },
            Qt::BlockingQueuedConnection);
    }
    ~PortalThread() {
        QMetaObject::invokeMethod(
            anchor,
            [this] {
                delete portal;
                delete anchor;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    QThread thread;
    QObject* anchor = new QObject;
    VTFakeGlobalShortcutsPortal* portal = nullptr;
    bool registered = false;
};
} // namespace

class TestPortalShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home_.reset(); }

    void triggersAsTheSpecificationWritesThem_data() {
        QTest::addColumn<QString>("portable");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("logo, alt, punctuation")
            << QStringLiteral("Meta+Alt+;") << QStringLiteral("ALT+LOGO+semicolon");
        QTest::newRow("ctrl, shift, letter")
            << QStringLiteral("Ctrl+Shift+P") << QStringLiteral("CTRL+SHIFT+p");
        QTest::newRow("function key") << QStringLiteral("Meta+F5") << QStringLiteral("LOGO+F5");
        QTest::newRow("none") << QString() << QString();
    }

    void triggersAsTheSpecificationWritesThem() {
        QFETCH(QString, portable);
        QFETCH(QString, trigger);
        QCOMPARE(VTPortalShortcutBinder::preferredTrigger(portable), trigger);
    }

    void aBusWithoutThePortalIsToldApart() {
        QVERIFY(!VTPortalShortcutBinder::isOfferedOn(QDBusConnection::sessionBus()));
        PortalThread running;
        QVERIFY(running.registered);
        QVERIFY(VTPortalShortcutBinder::isOfferedOn(QDBusConnection::sessionBus()));
    }

    void keysAreBoundAndActivationsRunThem() {
        PortalThread running;
        QVERIFY(running.registered);
        VTFakeGlobalShortcutsPortal& portal = *running.portal;
        VTSettings& settings = VTSettings::shared();
        settings.setValue(QStringLiteral("playShortcut"), QStringLiteral("Meta+Alt+P"));
        settings.setValue(QStringLiteral("skipShortcut"), QStringLiteral("Meta+Alt+;"));

        VTPortalShortcutBinder binder(settings);
        QCOMPARE(binder.mechanism(), QStringLiteral("portal"));
        QSignalSpy bound(&binder, &VTPortalShortcutBinder::shortcutsBound);
        QStringList ran;
        VTShortcutBinder::Shortcuts shortcuts;
        shortcuts.emplace_back(QStringLiteral("playShortcut"), [&ran] { ran << QStringLiteral("play"); });
        shortcuts.emplace_back(QStringLiteral("skipShortcut"), [&ran] { ran << QStringLiteral("skip"); });
        binder.bindShortcuts(std::move(shortcuts));
        QVERIFY(bound.wait(10000));
        QCOMPARE(portal.sessions(), 1);
        const QList<VTFakeGlobalShortcutsPortal::Bound> asked = portal.bound();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).id, QStringLiteral("playShortcut"));
        QCOMPARE(asked.at(0).preferredTrigger, QStringLiteral("ALT+LOGO+p"));
        QVERIFY(!asked.at(0).description.isEmpty());
        QCOMPARE(asked.at(1).preferredTrigger, QStringLiteral("ALT+LOGO+semicolon"));
        QCOMPARE(binder.triggerDescription(QStringLiteral("skipShortcut")),
                 QStringLiteral("Press ALT+LOGO+semicolon"));

        portal.activate(QStringLiteral("skipShortcut"));
        QTRY_COMPARE(ran, QStringList{QStringLiteral("skip")});
        portal.activate(QStringLiteral("playShortcut"));
        QTRY_COMPARE(ran, (QStringList{QStringLiteral("skip"), QStringLiteral("play")}));

        // The user gives play another trigger in the desktop's settings.
        QSignalSpy changed(&binder, &VTPortalShortcutBinder::triggersChanged);
        portal.changeTrigger(QStringLiteral("playShortcut"), QStringLiteral("Press CTRL+F9"));
        QVERIFY(changed.wait(10000));
        QCOMPARE(binder.triggerDescription(QStringLiteral("playShortcut")), QStringLiteral("Press CTRL+F9"));

        // The user records another combination: bound again, in a new session.
        settings.setValue(QStringLiteral("skipShortcut"), QStringLiteral("Ctrl+Shift+S"));
        QVERIFY(bound.wait(10000));
        QCOMPARE(portal.sessions(), 2);
        QCOMPARE(portal.bound().at(1).preferredTrigger, QStringLiteral("CTRL+SHIFT+s"));
        portal.activate(QStringLiteral("skipShortcut"));
        QTRY_COMPARE(ran.size(), 3);
        QCOMPARE(ran.last(), QStringLiteral("skip"));
    }

private:
    VTTestHome home_;
};

QTEST_GUILESS_MAIN(TestPortalShortcuts)
#include "test_portal_shortcuts.moc"
