/*
 * Runs a dialog in which one panel view at a time sits below a toolbar, the views being supplied
 * by a delegate. A triggered toolbar action or a given index ends in switchPanel, which asks the
 * delegate for the view, swaps it in, measures the window and starts the resize and then the fade.
 * currentView_ and selectedIndex_ record the result and are set together there. Layout requests of
 * the shown view come back through eventFilter to refit. A shared instance and its provider are
 * created on first use and deleted when the application quits.
 */
#include "gui/PLTabPreferenceControl.h"

#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "gui/PLTabPreferenceControlDelegate.h"
#include "gui/VTPrefsPanelDataProvider.h"
#include "gui/VTPrefsStyle.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace {
PLTabPreferenceControl* sharedController = nullptr;
VTPrefsPanelDataProvider* sharedProvider = nullptr;
VTShortcutBinder* sharedBinder = nullptr;
// Kept apart from the controller, so a preference set before the window exists is applied when it
// is created.
bool sharedDark = false;
} // namespace

PLTabPreferenceControl::PLTabPreferenceControl(PLTabPreferenceControlDelegate& delegate, QWidget* parent)
    : QDialog(parent), delegate_(delegate) {
    setObjectName(QStringLiteral("VTPrefsPanel"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setSizeGripEnabled(false);

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("PLTabPreferenceControl"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu); // no customisation
    toolbar_->toggleViewAction()->setVisible(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(32, 32));
    toolbar_->setAccessibleName(VTLocalized::text("PREF_TOOLBAR"));
    toolbar_->setAccessibleDescription(VTLocalized::text("PREF_TOOLBAR_DESCRIPTION"));
    // The tool bar's own button for the places that do not fit.
    if (auto* more = toolbar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setAccessibleName(VTLocalized::text("PREF_TOOLBAR_MORE"));
        more->setAccessibleDescription(VTLocalized::text("PREF_TOOLBAR_MORE_DESCRIPTION"));
    }
    auto* baseline = new QFrame(this);
    baseline->setFrameShape(QFrame::HLine);
    baseline->setFrameShadow(QFrame::Sunken);

    content_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window's size comes from setFixedSize, in the animation, refit and switchPanel; a
    // minimum imposed by the layout would get in the way of the steps between two sizes.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(toolbar_);
    layout->addWidget(baseline);
    layout->addWidget(content_, 1);

    resize_ = new QVariantAnimation(this);
    resize_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(resize_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedSize(value.toSize()); });

    buildToolbar();
    // The window is still hidden here, so the first panel is put in place without animation. If
    // index 0 has no view, selectedIndex_ stays -1.
    selectPanelAtIndex(0);
}

PLTabPreferenceControl::~PLTabPreferenceControl() {
    // The views belong to the delegate.
    if (currentView_) {
        // Taken out of the window before the base destructor runs, which would delete the view
        // along with the other children.
        contentLayout_->removeWidget(currentView_);
        currentView_->hide();
        currentView_->setParent(nullptr);
    }
}

void PLTabPreferenceControl::setUpShared(VTShortcutBinder* binder) {
    sharedBinder = binder;
}

PLTabPreferenceControl& PLTabPreferenceControl::sharedPreferenceController() {
    if (!sharedController) {
        sharedProvider = new VTPrefsPanelDataProvider(VTSettings::shared(), sharedBinder);
        // The constructor already shows panel 0, so the provider has to exist first, and it
        // answers for that panel before setTabcontroller gives it the controller.
        sharedController = new PLTabPreferenceControl(*sharedProvider);
        sharedProvider->setTabcontroller(sharedController);
        sharedController->setDarkAppearance(sharedDark);
        // Widgets must go before the application object does.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            // The controller goes first: it holds a reference to the provider and still has one of
            // its views inside it.
            delete sharedController;
            sharedController = nullptr;
            delete sharedProvider;
            sharedProvider = nullptr;
        });
    }
    return *sharedController;
}

void PLTabPreferenceControl::setSharedDarkAppearance(bool dark) {
    sharedDark = dark;
    if (sharedController)
        sharedController->setDarkAppearance(dark);
}

void PLTabPreferenceControl::setDarkAppearance(bool dark) {
    dark_ = dark;
    // Asks the application's palette, not the window's own, which may be the dark one set by an
    // earlier call.
    const bool platformDark = VTPrefsStyle::isDark(QApplication::palette());
    const QPalette palette = dark && !platformDark ? VTPrefsStyle::darkPalette() : QApplication::palette();
    // The panel on show inherits it; the others do when they are put in place.
    setPalette(palette);
}

void PLTabPreferenceControl::showPrefsAtIndex(int index) {
    PLTabPreferenceControl& controller = sharedPreferenceController();
    // Shown before the selection, so that switchPanel finds the window visible and animates. An
    // index without an item leaves the present panel in place.
    controller.show();
    controller.selectPanelAtIndex(index);
    controller.bringToFront();
}

void PLTabPreferenceControl::bringToFront() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

const QStringList& PLTabPreferenceControl::prefIdentifyAry() {
    if (!identifiersBuilt_) {
        // The count is read once; panels the delegate adds later do not appear. A panel at index 3
        // without an identifier gets "3".
        const int count = delegate_.countOfPreferencePanels();
        for (int index = 0; index < count; ++index)
            identifiers_.append(
                delegate_.identifyForPreferencePanelAt(index).value_or(QString::number(index)));
        identifiersBuilt_ = true;
    }
    return identifiers_;
}

void PLTabPreferenceControl::buildToolbar() {
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    const QStringList& identifiers = prefIdentifyAry();
    for (int index = 0; index < identifiers.size(); ++index) {
        // A space uses up an index but gets no action, so tags stay equal to delegate indices:
        // with a space at 2, the next item carries 3.
        if (identifiers.at(index) == kFlexibleSpaceIdentifier) {
            auto* space = new QWidget(toolbar_);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            space->setFocusPolicy(Qt::NoFocus);
            toolbar_->addWidget(space);
            continue;
        }
        const QString title = delegate_.titleForPreferencePanelAt(index);
        // Having the group as parent also makes the action a member of it, which itemAtIndex
        // relies on.
        auto* item = new QAction(delegate_.imageForPreferencePanelAt(index), title, group_);
        item->setData(index); // the tag
        item->setObjectName(identifiers.at(index));
        item->setCheckable(true);
        item->setToolTip(title);
        // Connected to triggered, not toggled, so the setChecked calls in switchPanel do not start
        // another switch.
        connect(item, &QAction::triggered, this, [this, item] { switchPanel(item); });
        toolbar_->addAction(item);
        // The button exists only once the action has been added. Strong focus lets Tab reach it.
        if (QWidget* button = toolbar_->widgetForAction(item)) {
            button->setAccessibleName(title);
            button->setAccessibleDescription(title);
            button->setFocusPolicy(Qt::StrongFocus);
        }
    }
}

QAction* PLTabPreferenceControl::itemAtIndex(int index) const {
    if (!group_)
        return nullptr;
    for (QAction* item : group_->actions())
        if (item->data().toInt() == index)
            return item;
    return nullptr;
}

void PLTabPreferenceControl::selectPanelAtIndex(int index) {
    if (QAction* item = itemAtIndex(index))
        switchPanel(item);
}

// Follows the focus chain, which is a ring, until it comes back to the view. Widgets outside the
// view are skipped, as are those with a focus proxy, since they pass the focus on. Visibility is
// judged relative to the view, so this also works while the window is hidden. With no match the
// focus stays where it is.
void PLTabPreferenceControl::focusFirstControlOf(QWidget* view) {
    // The panel's own tab order decides which control is first.
    for (QWidget* next = view->nextInFocusChain(); next && next != view; next = next->nextInFocusChain()) {
        if (view->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
            next->isVisibleTo(view) && !next->focusProxy()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

QSize PLTabPreferenceControl::fittingSize() {
    // Pending layout changes are worked out first, otherwise the hints could be those of the
    // former content. Each dimension takes the larger value: a hint of 400x300 and a minimum of
    // 420x280 give 420x300.
    layout()->activate();
    return sizeHint().expandedTo(minimumSizeHint());
}

void PLTabPreferenceControl::refit() {
    // A running resize is left alone; its finished signal calls refit again and picks up the
    // change then.
    if (!currentView_ || resize_->state() == QAbstractAnimation::Running)
        return;
    const QSize target = fittingSize();
    if (target != size())
        setFixedSize(target);
}

void PLTabPreferenceControl::closeEvent(QCloseEvent* event) {
    // Our own closes (Escape, the application quitting) close as a dialog does.
    if (!event->spontaneous()) {
        QDialog::closeEvent(event);
        return;
    }
    // The window manager's: ignored, so Qt keeps the platform window.
    event->ignore();
    closeWaits_ = 0;
    hideOnceKeysAreUp();
}

// Checks the modifiers every 25 ms. The counter goes up only while a modifier is held, and after
// 40 waits (40 x 25 = 1000 ms) the next check hides the window regardless.
void PLTabPreferenceControl::hideOnceKeysAreUp() {
    // The window keeps the focus until the modifiers of the chord that closed it are released, so
    // their releases reach the server as key releases (a window manager's grab of the chord ends
    // with them); at most a second.
    if (QGuiApplication::queryKeyboardModifiers() == Qt::NoModifier || ++closeWaits_ > kCloseWaitSteps) {
        hide();
        return;
    }
    QTimer::singleShot(kCloseWaitStepMs, this, [this] {
        // If something else hid the window in the meantime, the polling ends here.
        if (isVisible())
            hideOnceKeysAreUp();
    });
}

bool PLTabPreferenceControl::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the request before the view handles it, so the measuring is queued until
    // afterwards.
    if (watched == currentView_ && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &PLTabPreferenceControl::refit, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

bool PLTabPreferenceControl::isAnimating() const {
    if (resize_->state() == QAbstractAnimation::Running)
        return true;
    // The effect is attached before the resize and removed after the fade, so its presence also
    // covers the wait between the two.
    return currentView_ && currentView_->graphicsEffect() != nullptr;
}

void PLTabPreferenceControl::switchPanel(QAction* item) {
    if (!item)
        return;
    const int index = item->data().toInt();
    // Asked anew on each switch, because the delegate may answer a different view for the same
    // index.
    QWidget* view = delegate_.panelViewForPreferencePanelAt(index);
    // A click has already checked the clicked item in the exclusive group, so without a switch the
    // mark must go back to the shown one.
    if (!view || view == currentView_) {
        // The toolbar keeps showing the panel that is on show.
        if (QAction* shown = itemAtIndex(selectedIndex_))
            shown->setChecked(true);
        return;
    }

    // Keyboard focus that sat in the panel going away moves to the new one, not to the toolbar.
    const bool focusWasInPanel = currentView_ && currentView_->isAncestorOf(QApplication::focusWidget());
    if (currentView_) {
        currentView_->removeEventFilter(this);
        contentLayout_->removeWidget(currentView_);
        currentView_->hide();
        // Deletes the effect and with it a fade still running, so the view is not left half
        // transparent for its next showing. Clearing the parent then leaves the view to the
        // delegate.
        currentView_->setGraphicsEffect(nullptr);
        currentView_->setParent(nullptr);
    }
    QPointer<QWidget> shown(view);
    currentView_ = view;
    selectedIndex_ = index;
    QGraphicsOpacityEffect* effect = nullptr;
    // The effect starts at opacity 0 before the view is shown, so the panel does not flash up
    // before its fade.
    if (animationMs_ > 0 && isVisible()) {
        effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(0.0);
        view->setGraphicsEffect(effect);
    }
    // Comes before the measuring below, so whatever the delegate changes in the view counts
    // towards the target size.
    delegate_.prefViewWillAppear(view, index);
    item->setChecked(true);

    view->setParent(content_);
    contentLayout_->addWidget(view);
    // Changing the parent hides a widget, and layouts leave hidden widgets out, so the view must
    // be shown before fittingSize.
    view->show();
    view->installEventFilter(this);
    const QSize target = fittingSize();
    setWindowTitle(VTLocalized::text("PREF_WINDOW_TITLE").arg(item->text()));
    if (focusWasInPanel)
        focusFirstControlOf(view);

    // The fade starts once the window has its new size.
    QPointer<QGraphicsOpacityEffect> fading(effect);
    auto fadeIn = [shown, fading, duration = animationMs_] {
        if (!shown || !fading)
            return;
        // Owned by the effect, so removing the effect also ends the animation.
        auto* fade = new QPropertyAnimation(fading, "opacity", fading);
        fade->setDuration(duration);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        QObject::connect(fade, &QPropertyAnimation::finished, shown, [shown, fading] {
            // Off the animation's own signal: removing the effect deletes the animation.
            QMetaObject::invokeMethod(
                shown,
                [shown, fading] {
                    // By the time this runs another switch may have given the view a newer effect,
                    // which must stay.
                    if (shown && fading && shown->graphicsEffect() == fading)
                        shown->setGraphicsEffect(nullptr);
                },
                Qt::QueuedConnection);
        });
        fade->start();
    };

    resize_->stop();
    // The finished handlers belong to the previous switch; left connected, they would pile up and
    // run again after this resize.
    disconnect(resize_, &QVariantAnimation::finished, this, nullptr);
    if (animationMs_ > 0 && isVisible() && size() != target) {
        resize_->setDuration(animationMs_);
        // After an interrupted resize this is the size reached so far, so the window carries on
        // from there without a jump.
        resize_->setStartValue(size());
        resize_->setEndValue(target);
        connect(resize_, &QVariantAnimation::finished, this, fadeIn);
        // A panel that changed its mind while the window grew gets its size now.
        connect(resize_, &QVariantAnimation::finished, this, &PLTabPreferenceControl::refit);
        resize_->start();
    } else {
        setFixedSize(target);
        // Without an effect, as when the window is hidden or the duration is 0, this returns at
        // once.
        fadeIn();
    }

    delegate_.prefViewDidAppear(view, index);
    Q_EMIT panelDidAppear(view, index);
}
