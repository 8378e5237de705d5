#pragma once
// The preference window: a toolbar of panels above the panel on show.
//
// Each toolbar item shows its panel's title and picture and carries its index as tag. Switching
// puts the new panel in place of the old, resizes the window to it with an animation that keeps
// the top-left corner where it is, fades the panel in and titles the window after the item.
// Selecting the panel already on show changes nothing unless the delegate now answers a
// different view (the account panel after a login or a logout).
//
// The window is a dialog: Escape closes it, Return presses the panel's default button, Tab walks
// the toolbar and then the panel. It lives for the rest of the process once created; closing hides
// it (the native window is kept). Interface thread only.

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAction;
class QActionGroup;
class QToolBar;
class QVBoxLayout;
class QVariantAnimation;
class PLTabPreferenceControlDelegate;
class VTShortcutBinder;

class PLTabPreferenceControl : public QDialog {
    Q_OBJECT
public:
    // The toolbar identifier of the flexible space.
    static inline const QString kFlexibleSpaceIdentifier = QStringLiteral("NSToolbarFlexibleSpaceItem");

    explicit PLTabPreferenceControl(PLTabPreferenceControlDelegate& delegate, QWidget* parent = nullptr);
    ~PLTabPreferenceControl() override;

    // The one controller of the process over VTPrefsPanelDataProvider, created on first use.
    // setUpShared names the shortcut binder it shows grab refusals of; call it at the wiring
    // point before the first use (without it the shortcuts panel says they are unavailable).
    static void setUpShared(VTShortcutBinder* binder);
    static PLTabPreferenceControl& sharedPreferenceController();
    // Shows the window on panel `index` and brings it to the front, even while another program is
    // active.
    static void showPrefsAtIndex(int index);

    void selectPanelAtIndex(int index);
    // The action of every toolbar item.
    void switchPanel(QAction* item);

    // The identifiers, built once from the delegate.
    const QStringList& prefIdentifyAry();
    QToolBar* toolbar() const { return toolbar_; }
    QAction* itemAtIndex(int index) const;
    // The index of the panel on show; -1 before the first.
    int selectedIndex() const { return selectedIndex_; }
    QWidget* currentView() const { return currentView_; }
    PLTabPreferenceControlDelegate& delegate() const { return delegate_; }

    // Duration of the resize and of the fade; 0 switches at once (tests).
    void setAnimationDuration(int milliseconds) { animationMs_ = milliseconds; }
    bool isAnimating() const;

    // Follows the desktop's light or dark preference: a dark preference while the platform's
    // palette is light gives the window and its panels a dark palette; otherwise the
    // platform's palette applies. The shared window follows setSharedDarkAppearance.
    void setDarkAppearance(bool dark);
    static void setSharedDarkAppearance(bool dark);

    // Raises and activates the window; on X11 the window manager is asked through Qt's activation
    // path with the latest user time Qt knows.
    void bringToFront();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A close from the window manager (Alt+F4, the title bar) only hides the window: its X window
    // stays, and it keeps the focus until the keys of the chord that closed it are up, so no key
    // is left held down for the server and the window manager. Other closes (Escape, the
    // application quitting) are a dialog's.
    void closeEvent(QCloseEvent* event) override;

Q_SIGNALS:
    // After a switch has put `view` in place (the animations may still run).
    void panelDidAppear(QWidget* view, int index);

private:
    static constexpr int kCloseWaitStepMs = 25;
    static constexpr int kCloseWaitSteps = 40;
    void hideOnceKeysAreUp();
    void buildToolbar();
    static void focusFirstControlOf(QWidget* view);
    QSize fittingSize();
    // The window takes the size the panel on show now asks for (an error line that wraps).
    void refit();

    PLTabPreferenceControlDelegate& delegate_;
    QToolBar* toolbar_ = nullptr;
    QActionGroup* group_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QPointer<QWidget> currentView_;
    QVariantAnimation* resize_ = nullptr;
    QStringList identifiers_;
    bool identifiersBuilt_ = false;
    int selectedIndex_ = -1;
    int animationMs_ = 180;
    bool dark_ = false;
    int closeWaits_ = 0;
};
