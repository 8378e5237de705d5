/*
 * Drives the shortcut binder against a live X server. A case stores a key sequence in the shared
 * settings, binds an action to that setting, presses keys with sendKeys and reads the counters
 * plays and skips, which the actions raise. One case hands key events straight to the binder's
 * filter instead, because it needs exact time stamps. The cases that call requireX11 are meant for
 * the xcb platform, while unavailableWithoutX11 is meant for a platform other than xcb, so the two
 * kinds need separate runs.
 */
#include "base/VTErrorLog.h"
#include "base/VTSettings.h"
#include "platform/x11/VTX11ShortcutBinder.h"

#include "VTOtherX11Client.h"
#include "VTStreamCapture.h"
#include "VTTestHome.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#define XK_LATIN1
#define XK_MISCELLANY
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString kPlay = QStringLiteral("playShortcut");
const QString kSkip = QStringLiteral("skipShortcut");

} // namespace

class TestShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test uses one object for the whole run and calls this before each data row. The bound
    // actions count in members, so without the zeroing a row would start from the previous row's
    // presses.
    void init() {
        home.reset();
        plays = 0;
        skips = 0;
    }

    void firesOnItsKeys_data() {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("fires");
        QTest::newRow("default play") << "Meta+Alt+;"
                                      << "super+alt+semicolon" << true;
        QTest::newRow("letter") << "Meta+Alt+P"
                                << "super+alt+p" << true;
        QTest::newRow("slash") << "Meta+Alt+/"
                               << "super+alt+slash" << true;
        QTest::newRow("function key") << "Ctrl+Shift+F5"
                                      << "ctrl+shift+F5" << true;
        // The three rows that must not fire differ from the bound chord in one point each: a
        // modifier too few, a modifier too many, another key. The modifiers must match exactly, so
        // containing the chord is not enough.
        QTest::newRow("modifier missing") << "Meta+Alt+;"
                                          << "alt+semicolon" << false;
        QTest::newRow("extra modifier") << "Meta+Alt+;"
                                        << "super+alt+shift+semicolon" << false;
        QTest::newRow("other key") << "Meta+Alt+;"
                                   << "super+alt+apostrophe" << false;
    }
    void firesOnItsKeys() {
        requireX11();
        QFETCH(QString, sequence);
        QFETCH(QString, keys);
        QFETCH(bool, fires);
        VTX11ShortcutBinder binder;
        VTSettings::shared().setValue(kPlay, sequence);
        binder.bindShortcut(kPlay, [this] { ++plays; });
        QVERIFY(sendKeys(keys));
        if (fires) {
            // The key travels through the X server and the event loop before the action runs, so
            // the counter is polled rather than read once.
            QTRY_COMPARE(plays, 1);
        } else {
            // An action that must not run gives nothing to poll for; a wrong one gets 300 ms to
            // show itself.
            QTest::qWait(300);
            QCOMPARE(plays, 0);
        }
    }

    void defaultsRegisteredAndLocksIgnored() {
        requireX11();
        VTX11ShortcutBinder binder;
        binder.registerDefaultShortcuts(
            {{kPlay, QStringLiteral("Meta+Alt+;")}, {kSkip, QStringLiteral("Meta+Alt+'")}});
        QCOMPARE(VTSettings::shared().stringForKey(kSkip), QStringLiteral("Meta+Alt+'"));
        // A default can be read like a setting but is not stored, so a value stored by the user
        // stays distinguishable from it.
        QVERIFY(!VTSettings::shared().hasStoredValue(kSkip));
        binder.bindShortcut(kPlay, [this] { ++plays; });
        binder.bindShortcut(kSkip, [this] { ++skips; });
        QVERIFY(sendKeys(QStringLiteral("super+alt+apostrophe")));
        QTRY_COMPARE(skips, 1);
        // NumLock on, then CapsLock on: the shortcut still fires.
        for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
            QVERIFY(sendKeys(QString::fromLatin1(lock)));
            QVERIFY(sendKeys(QStringLiteral("super+alt+semicolon")));
            // The second press switches the lock off again, so Caps_Lock is tested without
            // Num_Lock and later cases do not inherit a lock.
            QVERIFY(sendKeys(QString::fromLatin1(lock)));
        }
        // Two presses count here, one under each lock.
        QTRY_COMPARE(plays, 2);
        QCOMPARE(skips, 1);
    }

    // The shortcut is bound once; the later changes go through the settings alone, and the binder
    // has to follow them.
    void settingChangeRegrabs() {
        requireX11();
        VTX11ShortcutBinder binder;
        VTSettings::shared().setValue(kPlay, QStringLiteral("Meta+Alt+;"));
        binder.bindShortcut(kPlay, [this] { ++plays; });
        VTSettings::shared().setValue(kPlay, QStringLiteral("Meta+Alt+K"));
        // The old chord goes first. Were it still grabbed, plays would reach 2, which the second
        // comparison after the 200 ms wait catches even if the first one passed at 1.
        QVERIFY(sendKeys(QStringLiteral("super+alt+semicolon")));
        QVERIFY(sendKeys(QStringLiteral("super+alt+k")));
        QTRY_COMPARE(plays, 1);
        QTest::qWait(200);
        QCOMPARE(plays, 1);
        // Cleared: nothing is grabbed.
        VTSettings::shared().setValue(kPlay, QString());
        QVERIFY(sendKeys(QStringLiteral("super+alt+k")));
        QTest::qWait(300);
        QCOMPARE(plays, 1);
    }

    void grabHeldByAnotherClient_data() {
        QTest::addColumn<bool>("together");
        QTest::newRow("bound one by one") << false;
        QTest::newRow("bound together") << true;
    }
    void grabHeldByAnotherClient() {
        QFETCH(bool, together);
        requireX11();
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 1);
        VTErrorLog::sharedErrorLog();
        auto other = std::make_unique<VTOtherX11Client>();
        // X11 lets one client at a time hold a key with given modifiers on a window, so this must
        // come before the binder asks. Mod4 and Mod1 are the usual places of Super and Alt, which
        // makes this the chord Meta+Alt+;.
        QVERIFY(other->grab(XK_semicolon, XCB_MOD_MASK_4 | XCB_MOD_MASK_1));

        VTX11ShortcutBinder binder;
        VTSettings::shared().setValue(kPlay, QStringLiteral("Meta+Alt+;"));
        VTSettings::shared().setValue(kSkip, QStringLiteral("Meta+Alt+'"));
        // Observers hear every grab at once, refused or not (the preference window shows "taken").
        QList<QPair<QString, bool>> grabs;
        const int token = binder.addGrabObserver([&grabs](const QString& key, bool refused) {
            grabs.append({key, refused});
        });
        QString log;
        {
            // The capture covers just the binding and the two setting changes; its text is copied
            // to log before the scope ends.
            VTStreamCapture capture(VTStreamCapture::StandardError);
            if (together) {
                binder.bindShortcuts({{kPlay, [this] { ++plays; }}, {kSkip, [this] { ++skips; }}});
            } else {
                binder.bindShortcut(kPlay, [this] { ++plays; });
                binder.bindShortcut(kSkip, [this] { ++skips; });
            }
            // The same refusal again: logged once.
            VTSettings::shared().setValue(kPlay, QStringLiteral("Meta+Alt+J"));
            // Going to J and back asks for the held chord a second time, since storing an
            // unchanged value causes no new grab.
            VTSettings::shared().setValue(kPlay, QStringLiteral("Meta+Alt+;"));
            log = QString::fromUtf8(capture.text());
        }
        QCOMPARE(log.count(QStringLiteral("Meta+Alt+; is held by another program")), 1);
        QVERIFY(binder.isGrabRefused(kPlay));
        QVERIFY(!binder.isGrabRefused(kSkip));
        // The first two entries come from the binding, the third from the free chord J and the
        // fourth from the return to the held one. Both data rows must give this same order.
        const QList<QPair<QString, bool>> expected{
            {kPlay, true}, {kSkip, false}, {kPlay, false}, {kPlay, true}};
        QCOMPARE(grabs, expected);

        // The program goes on: the other shortcut works.
        QVERIFY(sendKeys(QStringLiteral("super+alt+apostrophe")));
        QTRY_COMPARE(skips, 1);

        // Once the other client is gone, a new setting is grabbed.
        other.reset();
        // A refused grab is tried again when the setting changes, hence the detour through J.
        VTSettings::shared().setValue(kPlay, QStringLiteral("Meta+Alt+J"));
        VTSettings::shared().setValue(kPlay, QStringLiteral("Meta+Alt+;"));
        QVERIFY(!binder.isGrabRefused(kPlay));
        QCOMPARE(grabs.last(), qMakePair(kPlay, false));
        binder.removeGrabObserver(token);
        const qsizetype heard = grabs.size();
        VTSettings::shared().setValue(kPlay, QStringLiteral("Meta+Alt+;")); // unchanged: no re-grab
        // This change does cause a new grab, so an observer that was still registered would add an
        // entry.
        VTSettings::shared().setValue(kSkip, QStringLiteral("Meta+Alt+K"));
        QCOMPARE(grabs.size(), heard);
        QVERIFY(sendKeys(QStringLiteral("super+alt+semicolon")));
        QTRY_COMPARE(plays, 1);
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 0);
        VTErrorLog::sharedErrorLog();
    }

    // A held chord: the server's auto-repeat sends the key again and again, as presses alone
    // (detectable auto-repeat) or as release and press pairs with one time stamp. The action runs
    // once per real press. The events are the server's own, as the binder's filter receives them.
    void heldKeyActsOnce_data() {
        QTest::addColumn<QString>("events"); // P press, R release, each at its time in ms: "P100"
        QTest::addColumn<int>("runs");
        QTest::newRow("one press") << "P100 R180" << 1;
        QTest::newRow("held, detectable repeat") << "P100 P600 P633 P666 R700" << 1;
        // R600 and P600 share a time stamp, which marks the pair as auto-repeat. In the row
        // "pressed again at once" R180 and P181 are 1 ms apart and count as a real release and
        // press.
        QTest::newRow("held, release and press pairs") << "P100 R600 P600 R633 P633 R700" << 1;
        QTest::newRow("two presses") << "P100 R180 P400 R480" << 2;
        QTest::newRow("pressed again at once") << "P100 R180 P181 R250" << 2;
        // Without a release between them, a press 4900 ms after the last one counts as new, while
        // the 500 ms gap in the detectable row is still a repeat.
        QTest::newRow("a release that never came") << "P100 P5000 R5100" << 2;
    }
    void heldKeyActsOnce() {
        requireX11();
        QFETCH(QString, events);
        QFETCH(int, runs);
        VTX11ShortcutBinder binder;
        VTSettings::shared().setValue(kPlay, QStringLiteral("Ctrl+Shift+F5"));
        binder.bindShortcut(kPlay, [this] { ++plays; });
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x11->connection());
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_F5);
        // The list ends with XCB_NO_SYMBOL, so a first entry of that value means that the keyboard
        // has no F5. The list belongs to the caller, hence the free below.
        QVERIFY(codes && codes[0] != XCB_NO_SYMBOL);
        const xcb_keycode_t code = codes[0];
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root;
        for (const QString& event : events.split(QLatin1Char(' '))) {
            xcb_key_press_event_t key{};
            key.response_type = event.startsWith(QLatin1Char('P')) ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
            key.detail = code;
            // "P100" gives a press at time 100: the letter chose the type, the rest is the time
            // stamp.
            key.time = event.mid(1).toUInt();
            key.root = root;
            key.event = root;
            key.state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
            binder.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), &key, nullptr);
        }
        // The actions are queued; this runs after every one of them.
        bool settled = false;
        // Queued calls to one object run in the order they were posted, so once settled is true a
        // surplus run would already be counted.
        QMetaObject::invokeMethod(
            &binder, [&settled] { settled = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(settled);
        QCOMPARE(plays, runs);
    }

    void unavailableWithoutX11() {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QSKIP("runs on a platform other than xcb (test_shortcuts_offscreen)");
        VTX11ShortcutBinder binder;
        // Without X11 the binder must still take defaults and bindings quietly, and it must not
        // report the missing grab as one that another program refused.
        QVERIFY(!binder.isAvailable());
        binder.registerDefaultShortcuts({{kPlay, QStringLiteral("Meta+Alt+;")}});
        QCOMPARE(VTSettings::shared().stringForKey(kPlay), QStringLiteral("Meta+Alt+;"));
        binder.bindShortcut(kPlay, [this] { ++plays; });
        QVERIFY(!binder.isGrabRefused(kPlay));
    }

private:
    // Another platform skips the case, but xcb without a connection fails it, so a broken display
    // cannot pass for a skipped run.
    void requireX11() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform (test_shortcuts)");
        if (!VTX11ShortcutBinder().isAvailable())
            QFAIL("xcb platform without an X11 connection");
    }

    VTTestHome home;
    int plays = 0;
    int skips = 0;
};

QTEST_MAIN(TestShortcuts)
#include "test_shortcuts.moc"
