// The preference window and its general and about panels: the toolbar, switching, the window's
// size and corner, and every control bound to its setting both ways.

#include "VTTestHome.h"

#include "base/VTConfig.h"
#include "base/VTDefaults.h"
#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "gui/PLTabPreferenceControl.h"
#include "gui/VTPrefsAboutView.h"
#include "gui/VTPrefsAccountView.h"
#include "gui/VTPrefsGeneralView.h"
#include "gui/VTPrefsLoginView.h"
#include "gui/VTPrefsPanelDataProvider.h"
#include "gui/VTPrefsShortcutsView.h"
#include "gui/VTPrefsStyle.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QToolBar>

#include <cstdlib>
#include <memory>

// Drives a real preference window with mouse clicks, key presses and direct calls, then compares
// what the widgets show, what the settings hold and how the window looks. Before each test, init
// makes a fresh home, fills in the default settings and builds the provider and the window with
// animation off. Afterwards cleanup takes them down in the opposite order. Control changes are
// followed both ways: from a key press to the stored value, and from a stored value back to the
// control. Tests with a _data partner run once for each row of it.
class TestPrefsWindow : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the home, declared first, outlives the provider
    // and the window that run on top of it.
    std::unique_ptr<VTTestHome> home_;
    std::unique_ptr<VTPrefsPanelDataProvider> provider_;
    std::unique_ptr<PLTabPreferenceControl> window_;
    // One object shared by the whole process, not a copy for each test. Values stored by one test
    // reach the next unless init or the test itself sets them again.
    VTSettings& settings_ = VTSettings::shared();

    // Clicks the toolbar button of the item at `index`.
    void clickToolbarItem(int index) {
        // An action has no position of its own to click. The button that the toolbar made for it
        // does, so the helper looks that up. Index 3 has no action and can't be used here.
        QAction* item = window_->itemAtIndex(index);
        QWidget* button = window_->findChild<QToolBar*>()->widgetForAction(item);
        // A failed check returns from this helper only. The calling test is marked as failed but
        // goes on with its next line.
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The window keeps a reference to the provider, so the provider must exist first and live
    // longer. With the default duration of 0 a test can look at the result right after a switch; a
    // test about the animation passes its own duration.
    void openWindow(int animationMs = 0) {
        provider_ = std::make_unique<VTPrefsPanelDataProvider>(settings_, nullptr);
        window_ = std::make_unique<PLTabPreferenceControl>(*provider_);
        window_->setAnimationDuration(animationMs);
        // The link back is a plain pointer. The window stays owned by window_.
        provider_->setTabcontroller(window_.get());
    }

private Q_SLOTS:
    void init() {
        home_ = std::make_unique<VTTestHome>();
        // The defaults go in before the window is built, so its controls start from known values,
        // such as 100 for versionsLimit and 1 for each switch.
        VTDefaults::makeDefaultPreference(settings_, nullptr);
        openWindow();
    }

    void cleanup() {
        // The window goes first because it refers to the provider.
        window_.reset();
        provider_.reset();
        // Replaces hooks set by a test. The URL opener of donationOpensTheHomePage captures a
        // local list by reference, which is gone once that test returns.
        VTDesktopHooks::install({});
    }

    void toolbarHasFivePlacesTaggedByIndex() {
        QCOMPARE(window_->prefIdentifyAry(),
                 QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                              PLTabPreferenceControl::kFlexibleSpaceIdentifier, QStringLiteral("4")}));
        // The null entry stands for the flexible space at index 3. It takes up an index but has no
        // action, no title and no panel, so About has index 4 although it is the fourth button.
        const char* titles[] = {"PREF_GENERAL", "PREF_ACCOUNT", "PREF_SHORTCUTS", nullptr, "PREF_ABOUT"};
        for (int index = 0; index < 5; ++index) {
            QAction* item = window_->itemAtIndex(index);
            if (!titles[index]) {
                QVERIFY(!item);
                QVERIFY(provider_->titleForPreferencePanelAt(index).isEmpty());
                QVERIFY(!provider_->panelViewForPreferencePanelAt(index));
                continue;
            }
            QVERIFY(item);
            // The action carries its index as data, the same number that prefIdentifyAry gives as
            // text.
            QCOMPARE(item->data().toInt(), index);
            QCOMPARE(item->text(), VTLocalized::text(titles[index]));
            QVERIFY2(!item->icon().isNull(), titles[index]); // the theme's or our own picture
        }
        QVERIFY(!window_->toolbar()->isMovable());
        // With this policy a right click on the bar opens no menu and isn't deferred to the parent
        // widget.
        QCOMPARE(window_->toolbar()->contextMenuPolicy(), Qt::PreventContextMenu);
    }

    void opensOnTheGeneralPanel() {
        QCOMPARE(window_->selectedIndex(), 0);
        QCOMPARE(window_->currentView(), provider_->general);
        // Compared with literal text rather than a looked-up key, so this also fails if the
        // translations aren't installed. main installs them before the tests run.
        QCOMPARE(window_->windowTitle(), QStringLiteral("Vantle Preferences — General"));
        QVERIFY(window_->itemAtIndex(0)->isChecked());
    }

    void switchingTitlesTheWindowAfterThePanel_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("titleKey");
        QTest::newRow("account") << 1 << "PREF_ACCOUNT";
        QTest::newRow("shortcuts") << 2 << "PREF_SHORTCUTS";
        QTest::newRow("about") << 4 << "PREF_ABOUT";
    }
    void switchingTitlesTheWindowAfterThePanel() {
        QFETCH(int, index);
        QFETCH(QString, titleKey);
        window_->show();
        clickToolbarItem(index);
        QCOMPARE(window_->selectedIndex(), index);
        QCOMPARE(window_->currentView(), provider_->panelViewForPreferencePanelAt(index));
        // A widget without a parent is its own window(). Going through the parent shows that the
        // view really sits inside this window.
        QCOMPARE(window_->currentView()->parentWidget()->window(), window_.get());
        // The expected title is built from the pattern and the panel's title, both looked up, so
        // changed wording doesn't break the test.
        QCOMPARE(
            window_->windowTitle(),
            VTLocalized::text("PREF_WINDOW_TITLE").arg(VTLocalized::text(titleKey.toLatin1().constData())));
        QVERIFY(window_->itemAtIndex(index)->isChecked());
        // The panel before is no longer in the window.
        QVERIFY(provider_->general->window() != window_.get());
    }

    void selectingThePanelOnShowChangesNothing() {
        window_->show();
        // Connected after show(), so the first appearance of the panel isn't counted and the
        // expected number is 0.
        QSignalSpy appeared(window_.get(), &PLTabPreferenceControl::panelDidAppear);
        QWidget* before = window_->currentView();
        provider_->muiscQuality->setFocus();
        window_->selectPanelAtIndex(0);
        // A click on a checkable action normally toggles it. Choosing the current panel again must
        // leave its button checked, which the last check of this test looks at.
        clickToolbarItem(0);
        QCOMPARE(appeared.count(), 0);
        QCOMPARE(window_->currentView(), before);
        QVERIFY(window_->itemAtIndex(0)->isChecked());
    }

    // The window fits each panel while its top-left corner stays where it was.
    void resizeKeepsTheTopLeftCorner() {
        // init has already opened a window without animation. It must go before openWindow
        // replaces the provider, or the old window would for a moment refer to a provider that is
        // gone.
        cleanup();
        openWindow(120);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->move(200, 150);
        // A move can take effect later than the call, so the test waits for it before it takes the
        // corner to compare with.
        QTRY_COMPARE(window_->pos(), QPoint(200, 150));
        const QPoint corner = window_->pos();
        // The general panel is on show at the start, so each step here is a real switch, and the
        // last one returns to the starting panel.
        for (const int index : {1, 4, 2, 0}) {
            window_->selectPanelAtIndex(index);
            // The new panel starts transparent and fades in.
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(window_->currentView()->graphicsEffect());
            QVERIFY(fade);
            // Read straight after the switch, before the event loop turns. This needs the 120 ms
            // duration given above.
            QVERIFY(fade->opacity() < 1.0);
            QTRY_VERIFY_WITH_TIMEOUT(!window_->isAnimating(), 10000);
            // The effect is only there for the fade. Once the animation ends it must be taken off
            // the view again.
            QVERIFY(!window_->currentView()->graphicsEffect());
            QCOMPARE(window_->pos(), corner);
            QWidget* view = window_->currentView();
            QVERIFY(view->width() >= view->minimumSizeHint().width());
            QVERIFY(view->height() >= view->minimumSizeHint().height());
            // The toolbar takes its height from the same window, so the window must have room for
            // both, not just for the panel.
            QVERIFY(window_->height() >= window_->toolbar()->height() + view->minimumSizeHint().height());
        }
    }

    // An error line that wraps makes the login panel taller; the window follows instead of
    // squeezing the form under it.
    void windowGrowsWithThePanel() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->selectPanelAtIndex(1);
        // Measured after the login panel is in place, so that the growth seen later comes from the
        // error text and not from the switch.
        const int before = window_->height();
        // Six copies of the 39-character sentence give 234 characters, enough to need several
        // lines.
        provider_->login->showError(QStringLiteral("A long explanation of what went wrong. ").repeated(6));
        // The new layout arrives through the event loop, so the height is polled.
        QTRY_VERIFY(window_->height() > before);
        QTRY_VERIFY(provider_->errorLabel->geometry().bottom() < provider_->submitButton->geometry().top());
        // geometry() is relative to the parent widget. The position of captcha is therefore mapped
        // into the login view before the two are compared.
        QVERIFY(provider_->captchaButton->geometry().bottom() <
                provider_->captcha->mapTo(provider_->login, QPoint(0, 0)).y());
    }

    void darkPreferenceGivesADarkWindow_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void darkPreferenceGivesADarkWindow() {
        QFETCH(bool, dark);
        // A precondition: on a dark application palette the light row would prove nothing.
        QVERIFY(!VTPrefsStyle::isDark(QApplication::palette())); // the offscreen platform is light
        window_->setDarkAppearance(dark);
        QCOMPARE(VTPrefsStyle::isDark(window_->palette()), dark);
        QCOMPARE(VTPrefsStyle::isDark(window_->currentView()->palette()), dark);
        window_->selectPanelAtIndex(1); // a panel put in place later follows too
        QCOMPARE(VTPrefsStyle::isDark(provider_->email->palette()), dark);
        // Warnings stay readable on the window colour.
        const QPalette shown = provider_->errorLabel->palette();
        // Lightness runs from 0 to 255, and equal colours give a difference of 0. The absolute
        // value lets one limit serve light text on dark and dark text on light.
        const int contrast = std::abs(shown.color(QPalette::WindowText).lightness() -
                                      window_->palette().color(QPalette::Window).lightness());
        QVERIFY2(contrast > 60, qPrintable(QString::number(contrast)));
        // Switches the same window back, to show that no dark palette stays behind on a panel that
        // already had one.
        window_->setDarkAppearance(false);
        QVERIFY(!VTPrefsStyle::isDark(provider_->email->palette()));
    }

    void escapeClosesTheWindow() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTest::keyClick(window_.get(), Qt::Key_Escape);
        // The window is hidden, not destroyed, so window_ still points to a live object.
        QVERIFY(window_->isHidden());
    }

    void musicQualitySelectsItsEntry_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("entry");
        QTest::newRow("64") << 64 << 0;
        QTest::newRow("128") << 128 << 1;
        QTest::newRow("192") << 192 << 2;
        // The rows from here on are values with no entry of their own. Each falls to entry 2: 0,
        // 96 and 320 are shown just as 192 is.
        QTest::newRow("0") << 0 << 2;
        QTest::newRow("96") << 96 << 2;
        QTest::newRow("320") << 320 << 2;
    }
    void musicQualitySelectsItsEntry() {
        QFETCH(int, quality);
        QFETCH(int, entry);
        QCOMPARE(VTPrefsGeneralView::entryForMusicQuality(quality), entry);
        // Stored while the window was closed: the panel shows it when it is selected.
        {
            // Blocks the change signal, so the panel can't follow the store at once. The inner
            // braces end the block early, because the second half of the test needs the signal.
            const QSignalBlocker quiet(&settings_);
            settings_.setValue(QStringLiteral("musicQuality"), quality);
        }
        // Leaves the panel and comes back, since it is the selection that makes it read the
        // setting again.
        window_->selectPanelAtIndex(1);
        window_->selectPanelAtIndex(0);
        QCOMPARE(provider_->muiscQuality->currentIndex(), entry);
        // Changed elsewhere while on show (the panel's bit-rate bar, a login).
        settings_.setValue(QStringLiteral("musicQuality"), 64);
        QCOMPARE(provider_->muiscQuality->currentIndex(), 0);
        settings_.setValue(QStringLiteral("musicQuality"), quality);
        QCOMPARE(provider_->muiscQuality->currentIndex(), entry);
    }

    void choosingARateStoresIt_data() {
        QTest::addColumn<bool>("pro");
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("stored");
        QTest::newRow("paid, 192") << true << 2 << 192;
        QTest::newRow("paid, 128") << true << 1 << 128;
        QTest::newRow("paid, 64") << true << 0 << 64;
        QTest::newRow("free, 64") << false << 0 << 64;
    }
    void choosingARateStoresIt() {
        QFETCH(bool, pro);
        QFETCH(int, entry);
        QFETCH(int, stored);
        // The account state comes first because it decides which entries are enabled.
        settings_.setValue(QStringLiteral("isPro"), pro);
        // Starts on an entry other than the wanted one, so the stored value can only come from the
        // key presses: 128 when the target is entry 0, otherwise 64.
        settings_.setValue(QStringLiteral("musicQuality"), entry == 0 ? 128 : 64);
        QComboBox* box = provider_->muiscQuality;
        QVERIFY(qobject_cast<QStandardItemModel*>(box->model())->item(entry)->isEnabled());
        // Chosen with the arrow keys on the closed pop-up, one entry a press.
        window_->show();
        box->setFocus();
        const int from = box->currentIndex();
        // Counts the presses without reading the box. From entry 0 to 2 it presses Down twice;
        // from 1 to 0 it presses Up once. The comparison after the loop shows that the box kept
        // pace.
        for (int step = from; step != entry; step += entry > from ? 1 : -1)
            QTest::keyClick(box, entry > from ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(box->currentIndex(), entry);
        QCOMPARE(settings_.integerForKey(QStringLiteral("musicQuality")), stored);
    }

    void ratesAboveTheBaseNeedAPaidAccount() {
        // The cast is needed because the enabled state belongs to the single item and not to the
        // combo box.
        auto* model = qobject_cast<QStandardItemModel*>(provider_->muiscQuality->model());
        settings_.setValue(QStringLiteral("isPro"), false);
        QVERIFY(model->item(0)->isEnabled());
        QVERIFY(!model->item(1)->isEnabled());
        QVERIFY(!model->item(2)->isEnabled());
        settings_.setValue(QStringLiteral("isPro"), true);
        QVERIFY(model->item(1)->isEnabled());
        QVERIFY(model->item(2)->isEnabled());
    }

    void switchesFollowTheirSettings_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("notifications") << "enableNotification";
        QTest::newRow("cover as window icon") << "displayAlbumCoverOnDock";
        QTest::newRow("taskbar") << "showDockIcon";
        QTest::newRow("media keys") << "useMediaKey";
        QTest::newRow("log file") << "enableLogFile";
    }
    void switchesFollowTheirSettings() {
        QFETCH(QString, key);
        // The object name of each check box equals its settings key, so renaming one without the
        // other makes this lookup fail.
        auto* box = provider_->general->findChild<QCheckBox*>(key);
        QVERIFY(box);
        QVERIFY(!box->accessibleName().isEmpty());
        QVERIFY(!box->accessibleDescription().isEmpty());
        QVERIFY(box->isChecked()); // every one defaults to 1
        window_->show();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QCOMPARE(settings_.value(key).toLongLong(), 0);
        QTest::keyClick(box, Qt::Key_Space);
        QCOMPARE(settings_.value(key).toLongLong(), 1);
        settings_.setValue(key, 0);
        QVERIFY(!box->isChecked());
        settings_.setValue(key, 7); // only 1 means on
        QVERIFY(!box->isChecked());
        settings_.setValue(key, 1);
        QVERIFY(box->isChecked());
    }

    void historyLengthFollowsItsSetting() {
        QSpinBox* box = provider_->general->versionsLimit;
        QCOMPARE(box->value(), 100);
        window_->show();
        box->setFocus();
        // Selects the 100 already there, so that the typed digits replace it instead of being
        // added to it.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("12"));
        QCOMPARE(settings_.integerForKey(QStringLiteral("versionsLimit")), 12);
        QTest::keyClick(box, Qt::Key_Up);
        QCOMPARE(settings_.integerForKey(QStringLiteral("versionsLimit")), 13);
        settings_.setValue(QStringLiteral("versionsLimit"), 40);
        QCOMPARE(box->value(), 40);
    }

    void resetRestoresTheInitialValues() {
        // All three values differ from the initial ones, so a reset that misses one of them shows.
        settings_.setValue(QStringLiteral("enableNotification"), 0);
        settings_.setValue(QStringLiteral("versionsLimit"), 3);
        settings_.setValue(QStringLiteral("musicQuality"), 128);
        window_->show();
        QTest::mouseClick(provider_->general->resetButton, Qt::LeftButton);
        QCOMPARE(settings_.integerForKey(QStringLiteral("enableNotification")), 1);
        QCOMPARE(settings_.integerForKey(QStringLiteral("versionsLimit")), 100);
        QVERIFY(provider_->general->enableNotification->isChecked());
        QCOMPARE(provider_->general->versionsLimit->value(), 100);
        // Entry 0 means the rate is back at 64. The box must follow the reset without the panel
        // being selected again.
        QCOMPARE(provider_->muiscQuality->currentIndex(), 0);
    }

    // "Logged in to …" and the media keys remark are secondary text: dimmer than the window text,
    // enabled (not the disabled grey), and readable on a light and a dark window alike.
    void secondaryTextsKeepContrast_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void secondaryTextsKeepContrast() {
        QFETCH(bool, dark);
        const QPalette palette = dark ? VTPrefsStyle::darkPalette() : QApplication::palette();
        // Both views come straight from the provider and are never selected, so the palette is set
        // on the view itself and the label has to follow it.
        const std::pair<QWidget*, QLabel*> texts[] = {
            {provider_->account, provider_->account->loggedInLabel()},
            {provider_->keybindings, provider_->keybindings->mediaKeyNote()},
        };
        for (const auto& [view, label] : texts) {
            view->setPalette(palette);
            QVERIFY(label->isEnabled());
            const QColor window = view->palette().color(QPalette::Window);
            const QColor shown = label->palette().color(QPalette::Active, label->foregroundRole());
            QVERIFY2(VTPrefsStyle::contrast(shown, window) >= 4.5, qPrintable(shown.name()));
            // The upper limit: the contrast must reach 4.5 yet stay below that of the ordinary
            // window text, or the line would no longer look secondary.
            QVERIFY(VTPrefsStyle::contrast(shown, window) <
                    VTPrefsStyle::contrast(palette.color(QPalette::WindowText), window));
            QVERIFY(shown != palette.color(QPalette::Disabled, QPalette::WindowText));
        }
    }

    void versionLineJoinsShortVersionAndBuild_data() {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "2.4"
                               << "317"
                               << "2.4.317";
        QTest::newRow("three parts") << "0.1.0"
                                     << "12"
                                     << "0.1.0.12";
        // Guards against filling a pattern with one arg() call after another. "%1.%2" with "%2"
        // gives "%2.%2", and the next call with "%1" turns that into "%1.%1" instead of the
        // expected "%2.%1".
        QTest::newRow("placeholders stay text") << "%2"
                                                << "%1"
                                                << "%2.%1";
    }
    void versionLineJoinsShortVersionAndBuild() {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, line);
        QCOMPARE(VTPrefsAboutView::versionLine(shortVersion, build), line);
        VTPrefsAboutView view(QStringLiteral("Vantle"), shortVersion, build);
        QCOMPARE(view.version->text(), line);
    }

    void aboutPanelShowsThisBuild() {
        QCOMPARE(provider_->displayName->text(), QStringLiteral("Vantle"));
        QCOMPARE(provider_->version->text(), VTPrefsPanelDataProvider::shortVersionString() +
                                                 QLatin1Char('.') +
                                                 VTPrefsPanelDataProvider::buildVersionString());
        // An empty build would leave both sides of the comparison above ending in a bare dot, and
        // they would still be equal.
        QVERIFY(!VTPrefsPanelDataProvider::buildVersionString().isEmpty());
    }

    void donationOpensTheHomePage() {
        VTConfig config = VTConfig::compiledDefaults();
        config.websiteBase = QStringLiteral("http://127.0.0.1:9");
        VTConfig::setCurrent(config);
        QList<QUrl> opened;
        // Takes the place of the real browser. Returning true reports the address as opened.
        VTDesktopHooks::install({.urlOpener = [&opened](const QUrl& url) {
            opened.append(url);
            return true;
        }});
        window_->show();
        window_->selectPanelAtIndex(VTPrefsPanelDataProvider::kAbout);
        QTest::mouseClick(provider_->info->donationButton, Qt::LeftButton);
        // Compares the whole list, so a second opening would fail too. The base is set without a
        // final slash, and the opened address has one.
        QCOMPARE(opened, QList<QUrl>({QUrl(QStringLiteral("http://127.0.0.1:9/"))}));
    }

    // Every control a user can reach has a name and a description for assistive technology.
    void controlsHaveAccessibleNames() {
        // Index 3 is left out because the provider returns a null view for it.
        for (int index : {0, 1, 2, 4}) {
            QWidget* view = provider_->panelViewForPreferencePanelAt(index);
            for (QWidget* child : view->findChildren<QWidget*>()) {
                if (child->focusPolicy() == Qt::NoFocus || qobject_cast<QLabel*>(child))
                    continue;
                if (child->window() != view || child->parentWidget()->inherits("QComboBox") ||
                    child->parentWidget()->inherits("QAbstractSpinBox"))
                    continue; // parts of a composite control (the pop-up list is a window of its own)
                QVERIFY2(!child->accessibleName().isEmpty(), qPrintable(child->metaObject()->className()));
            }
        }
    }
};

// Written out instead of using a Qt Test macro, so the translations can be installed between the
// making of the application and the first test. The result of qExec is the exit code, and it is
// not zero when a test fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    VTLocalized::installTranslations();
    TestPrefsWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_prefs_window.moc"
