// The shortcuts panel with the real X11 binder on a private X display: a combination recorded in
// the panel is grabbed and fires, one another program holds shows as taken at once, clearing
// releases the grab, and the media keys take play and skip. Without X11 (offscreen stands in for
// Wayland) the panel says global shortcuts need it.

#include "VTOtherX11Client.h"
#include "VTTestHome.h"

#include "base/VTDefaults.h"
#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "gui/VTPrefsShortcutsView.h"
#include "gui/VTShortcutRecorder.h"
#include "platform/x11/VTX11ShortcutBinder.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#define XK_LATIN1
#include <X11/keysym.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

// Tells the two setups apart: the cases that grab keys skip themselves when this is false, and
// withoutX11ThePanelSaysSo() skips itself when it is true.
bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

// A recorded chord is stored under its settings key, the binder grabs it, and the recorder shows
// whether the grab was refused. The cases look at each of these places, and a second X11 client
// checks from outside who holds a key.
class TestPrefsShortcuts : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<VTTestHome> home_;
    std::unique_ptr<VTX11ShortcutBinder> binder_;
    std::unique_ptr<VTPrefsShortcutsView> view_;
    // Counts, by settings key, how often each bound action ran. The callbacks given to the binder
    // write here, and init() empties it for each case.
    std::map<QString, int> fired_;
    VTSettings& settings_ = VTSettings::shared();

    // A failed QVERIFY in here returns from this helper only, so the calling case runs on, already
    // marked as failed.
    void record(VTShortcutRecorder* recorder, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        recorder->startRecording();
        QVERIFY(recorder->isRecording());
        // The recorder is made of several widgets; the key has to go to its push button, the part
        // that takes keys while recording.
        QWidget* button = recorder->findChild<QPushButton*>();
        QTest::keyClick(button, key, modifiers);
        // Says only that the recording ended. A chord refused as a duplicate ends it too, so
        // callers check the stored value themselves.
        QVERIFY(!recorder->isRecording());
    }

private Q_SLOTS:
    // The order matters: the defaults are stored first, then the actions are bound, and the view
    // is built last, so it shows settings and grabs that are already in place.
    void init() {
        home_ = std::make_unique<VTTestHome>();
        fired_.clear();
        binder_ = std::make_unique<VTX11ShortcutBinder>(settings_);
        VTDefaults::makeDefaultPreference(settings_, binder_.get());
        // At 1 this setting disables the play and skip recorders, and the skip shortcut could not
        // be recorded.
        settings_.setValue(QStringLiteral("useMediaKey"), 0);
        // The key is captured by value, since the callbacks outlive the loop. The first call finds
        // no entry in fired_, which then starts at 0 and becomes 1.
        for (const QString& key : VTDefaults::defaultShortcuts().keys())
            binder_->bindShortcut(key, [this, key] { ++fired_[key]; });
        view_ = std::make_unique<VTPrefsShortcutsView>(settings_, binder_.get());
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    }

    // The view was given a plain pointer to the binder, so it has to go first.
    void cleanup() {
        view_.reset();
        binder_.reset();
    }

    void eachRecorderShowsItsKey() {
        for (const QString& key : VTDefaults::defaultShortcuts().keys()) {
            VTShortcutRecorder* recorder = view_->recorderForKey(key);
            QVERIFY2(recorder, qPrintable(key));
            // The defaults are written as portable text, which reads the same in every language.
            // Comparing parsed sequences leaves differences of spelling out.
            QCOMPARE(recorder->keySequence(),
                     QKeySequence::fromString(VTDefaults::defaultShortcuts().value(key),
                                              QKeySequence::PortableText));
            QVERIFY(!recorder->accessibleName().isEmpty());
            QVERIFY(!recorder->isTaken());
        }
        // Hidden exactly when there is X11, so this one line covers both setups.
        QCOMPARE(view_->unavailableLabel()->isHidden(), onX11());
    }

    void recordedShortcutIsGrabbedAndFires_data() {
        QTest::addColumn<QString>("settingsKey");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("keys");
        // The last column is the same chord once more, in the spelling sendKeys() takes; it must
        // be kept in step with the key and modifier columns.
        QTest::newRow("skip on Ctrl+Alt+K")
            << "skipShortcut" << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::AltModifier) << "ctrl+alt+k";
        QTest::newRow("preferences on Meta+Shift+F7")
            << "showPrefsPanel" << int(Qt::Key_F7) << int(Qt::MetaModifier | Qt::ShiftModifier)
            << "super+shift+F7";
        // A function key needs no modifier, unlike a letter, which plainKeysAreNotRecorded() shows
        // to be turned down.
        QTest::newRow("panel on F9 alone") << "togglePanelShortcut" << int(Qt::Key_F9) << 0 << "F9";
    }
    void recordedShortcutIsGrabbedAndFires() {
        if (!onX11())
            QSKIP("needs the X11 binder");
        QFETCH(QString, settingsKey);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, keys);
        VTShortcutRecorder* recorder = view_->recorderForKey(settingsKey);
        record(recorder, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
        const QKeySequence recorded(
            QKeyCombination(Qt::KeyboardModifiers(modifiers), static_cast<Qt::Key>(key)));
        QCOMPARE(QKeySequence::fromString(settings_.stringForKey(settingsKey), QKeySequence::PortableText),
                 recorded);
        QVERIFY(!recorder->isTaken());
        // Asks the binder as well as the recorder, so a refused grab that the panel failed to show
        // would be noticed.
        QVERIFY(!binder_->isGrabRefused(settingsKey));
        QVERIFY(sendKeys(keys));
        // The key press takes its way through the X server and the event loop, hence the wait. The
        // count is 0 until the action has run.
        QTRY_COMPARE_WITH_TIMEOUT(fired_[settingsKey], 1, 10000);
    }

    void plainKeysAreNotRecorded_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("letter") << int(Qt::Key_A) << 0;
        // Shift with a letter is ordinary typing, so as a global shortcut it would swallow every
        // capital A.
        QTest::newRow("shifted letter") << int(Qt::Key_A) << int(Qt::ShiftModifier);
        QTest::newRow("lone modifier") << int(Qt::Key_Control) << int(Qt::ControlModifier);
    }
    void plainKeysAreNotRecorded() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        VTShortcutRecorder* recorder = view_->rateShortcut;
        const QString before = settings_.stringForKey(QStringLiteral("rateShortcut"));
        recorder->startRecording();
        QTest::keyClick(recorder->findChild<QPushButton*>(), static_cast<Qt::Key>(key),
                        Qt::KeyboardModifiers(modifiers));
        QVERIFY(recorder->isRecording()); // still waiting for a real chord
        QCOMPARE(settings_.stringForKey(QStringLiteral("rateShortcut")), before);
        // Escape gives up the recording and is not stored as a shortcut itself; the old value
        // stays.
        QTest::keyClick(recorder->findChild<QPushButton*>(), Qt::Key_Escape);
        QVERIFY(!recorder->isRecording());
        QCOMPARE(settings_.stringForKey(QStringLiteral("rateShortcut")), before);
    }

    void takenShortcutShowsAtOnce() {
        if (!onX11())
            QSKIP("needs the X11 binder");
        VTOtherX11Client other;
        // X11 gives a key with its modifiers to one client at a time, so this grab must come
        // before the recording for the binder's own to be refused.
        QVERIFY(other.grab(XK_j, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
        VTShortcutRecorder* recorder = view_->banShortcut;
        record(recorder, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(recorder->keySequence(),
                 QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_J)));
        // The binder is asked straight after record() returns: the refusal is already known, with
        // no wait in between.
        QVERIFY(binder_->isGrabRefused(QStringLiteral("banShortcut")));
        QVERIFY(recorder->isTaken());
        QCOMPARE(recorder->statusText(), VTLocalized::text("PREF_SHORTCUT_TAKEN"));
        // A free combination is grabbed again and the mark goes.
        record(recorder, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        // The mark belongs to the last chord recorded. Ctrl+Shift+L is free, so both the mark and
        // its text must go.
        QVERIFY(!recorder->isTaken());
        QVERIFY(recorder->statusText().isEmpty());
    }

    void clearingReleasesTheGrab() {
        if (!onX11())
            QSKIP("needs the X11 binder");
        VTShortcutRecorder* recorder = view_->rateShortcut;
        record(recorder, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
        VTOtherX11Client other;
        // The other client's failure is the proof that the binder really holds the key on the
        // server. XCB_MOD_MASK_1 is the usual place of Alt.
        QVERIFY(!other.grab(XK_u, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)); // ours for now
        // The tool button in the recorder is the one that clears it.
        QTest::mouseClick(recorder->findChild<QToolButton*>(), Qt::LeftButton);
        QCOMPARE(settings_.value(QStringLiteral("rateShortcut")).toString(), QString());
        // Clearing stores an empty text and does not remove the key; a removed key would fall back
        // to the default shortcut.
        QVERIFY(settings_.hasStoredValue(QStringLiteral("rateShortcut"))); // not back to the default
        QVERIFY(recorder->keySequence().isEmpty());
        // The very grab that failed above now succeeds, so the key was released on the server and
        // not just in the settings.
        QVERIFY(other.grab(XK_u, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    }

    // Does not skip without X11: the clash is found among the panel's own shortcuts, so no grab is
    // needed for it.
    void sameCombinationOnTwoKeysIsRefused() {
        VTShortcutRecorder* recorder = view_->banShortcut;
        const QString before = settings_.stringForKey(QStringLiteral("banShortcut"));
        // The default of the preferences shortcut.
        record(recorder, Qt::Key_P, Qt::MetaModifier | Qt::AltModifier);
        QCOMPARE(settings_.stringForKey(QStringLiteral("banShortcut")), before);
        QCOMPARE(recorder->statusText(), VTLocalized::text("PREF_SHORTCUT_DUPLICATE"));
    }

    void mediaKeysDisablePlayAndSkip_data() {
        QTest::addColumn<int>("useMediaKey");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("media keys on") << 1 << false;
        QTest::newRow("media keys off") << 0 << true;
        // Only exactly 1 turns the media keys on. A test for non-zero would disable the two
        // recorders for 2 as well.
        QTest::newRow("any other number is off") << 2 << true;
    }
    void mediaKeysDisablePlayAndSkip() {
        QFETCH(int, useMediaKey);
        QFETCH(bool, enabled);
        settings_.setValue(QStringLiteral("useMediaKey"), useMediaKey);
        // The view was built by init() with the setting at 0, so this checks that an open panel
        // follows a change; the second view below checks the first reading.
        QCOMPARE(view_->playShortcut->isEnabled(), enabled);
        QCOMPARE(view_->skipShortcut->isEnabled(), enabled);
        QVERIFY(view_->rateShortcut->isEnabled());
        QVERIFY(view_->banShortcut->isEnabled());
        QVERIFY(view_->togglePanelShortcut->isEnabled());
        QVERIFY(view_->showPrefsPanel->isEnabled());
        // As read when the panel is made.
        VTPrefsShortcutsView fresh(settings_, binder_.get());
        QCOMPARE(fresh.playShortcut->isEnabled(), enabled);
        QCOMPARE(fresh.skipShortcut->isEnabled(), enabled);
    }

    void withoutX11ThePanelSaysSo() {
        if (onX11())
            QSKIP("runs where there is no X11");
        QVERIFY(!binder_->isAvailable());
        QVERIFY(!view_->unavailableLabel()->isHidden());
        QCOMPARE(view_->unavailableLabel()->text(), VTLocalized::text("PREF_SHORTCUTS_NEED_X11"));
        // A missing binder must be handled like one that is unavailable: the view is built and
        // shows its notice.
        VTPrefsShortcutsView noBinder(settings_, nullptr);
        QVERIFY(!noBinder.unavailableLabel()->isHidden());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Installed before the widgets are made, because the cases compare their texts with
    // VTLocalized::text().
    VTLocalized::installTranslations();
    TestPrefsShortcuts test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_prefs_shortcuts.moc"
