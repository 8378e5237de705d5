#pragma once
// Supplies the preference window's panels and runs the account panel's login form.
//
// Panels by index (also the toolbar tag): 0 general, 1 account, 2 shortcuts, 3 a flexible space,
// 4 about. The account panel is the login view while logged out and the account view while logged
// in; after a login, a logout or an account change made elsewhere the window shows the right one.
//
// The login form: the captcha button (tag 0) fetches a captcha id in the background and then its
// picture, keeping the button disabled with its spinner until both have answered, so a slow or
// silent service never holds up the interface. Submit (tag 1) checks, in this order, the user
// name, the password, the captcha text and that a captcha was fetched, then sends the login on the
// service queue with the form locked. Any failure shows "LOGIN_FAILED" and asks for a new captcha.
// The password is read from its field only into the login form, never stored or logged, and the
// field is emptied after every attempt.
//
// Interface thread only; background work comes back to it and is dropped when the provider is gone.

#include "gui/PLTabPreferenceControlDelegate.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QComboBox;
class QImage;
class QLabel;
class QLineEdit;
class QPushButton;
class PLTabPreferenceControl;
class VTPrefsAboutView;
class VTPrefsAccountView;
class VTPrefsGeneralView;
class VTPrefsLoginView;
class VTPrefsShortcutsView;
class VTSettings;
class VTShortcutBinder;
class VTShortcutRecorder;
class VTSpinner;

class VTPrefsPanelDataProvider : public QObject, public PLTabPreferenceControlDelegate {
    Q_OBJECT
public:
    enum PanelIndex { kGeneral = 0, kAccount = 1, kShortcuts = 2, kFlexibleSpace = 3, kAbout = 4 };

    // `binder` may be null (no global shortcuts here); it must outlive the provider.
    VTPrefsPanelDataProvider(VTSettings& settings, VTShortcutBinder* binder, QObject* parent = nullptr);
    ~VTPrefsPanelDataProvider() override;

    void setTabcontroller(PLTabPreferenceControl* controller) { tabcontroller = controller; }

    int countOfPreferencePanels() override;
    QString titleForPreferencePanelAt(int index) override;
    QIcon imageForPreferencePanelAt(int index) override;
    QWidget* panelViewForPreferencePanelAt(int index) override;
    std::optional<QString> identifyForPreferencePanelAt(int index) override;

    // By the sender's "tag" property: 0 fetches a captcha, 1 logs in, 2 empties the form.
    void loginAction(QObject* sender);
    void loginOperationAction();
    void lockLoginForm(bool flag);
    void resetLoginForm();
    void logoutAction(QObject* sender);
    // Opens the home page of the program's web site.
    void donation(QObject* sender);

    QWidget* generalView();
    QWidget* accountView();

    PLTabPreferenceControl* tabcontroller = nullptr;

    VTPrefsGeneralView* general = nullptr;
    VTPrefsLoginView* login = nullptr;
    VTPrefsAccountView* account = nullptr;
    VTPrefsShortcutsView* keybindings = nullptr;
    VTPrefsAboutView* info = nullptr;

    // Controls of the views, by the names the form's logic uses.
    QLineEdit* email = nullptr;
    QLineEdit* password = nullptr;
    QLineEdit* captcha = nullptr;
    QPushButton* captchaButton = nullptr;
    QPushButton* submitButton = nullptr;
    QPushButton* resetButton = nullptr;
    QLabel* errorLabel = nullptr;
    VTSpinner* indicator = nullptr;
    VTSpinner* loginIndicator = nullptr;
    QLabel* userIconButton = nullptr;
    QLabel* usernameTextField = nullptr;
    QComboBox* muiscQuality = nullptr;
    VTShortcutRecorder* playShortcut = nullptr;
    VTShortcutRecorder* skipShortcut = nullptr;
    VTShortcutRecorder* rateShortcut = nullptr;
    VTShortcutRecorder* banShortcut = nullptr;
    VTShortcutRecorder* togglePanelShortcut = nullptr;
    VTShortcutRecorder* showPrefsPanel = nullptr;
    QLabel* displayName = nullptr;
    QLabel* version = nullptr;

    // The id of the captcha picture on show; absent before the first fetch and after a failed
    // login. An empty id (the fetch failed) is still sent.
    std::optional<QString> captcha_code;

    // The about panel's texts: the program's display name, short version and build number.
    static QString applicationDisplayName();
    static QString shortVersionString();
    static QString buildVersionString();

Q_SIGNALS:
    // The captcha button is usable again; `gotPicture` tells whether it shows one.
    void captchaFetchFinished(bool gotPicture);
    // A login attempt that reached the service has ended.
    void loginFinished(bool succeeded);

private:
    void fetchCaptcha();
    void captchaCodeArrived(const QString& code);
    void loginReturned(bool succeeded);
    void accountStateChanged();

    VTSettings& settings_;
    VTShortcutBinder* binder_;
    quint64 accountObserver_ = 0;
    quint64 captchaGeneration_ = 0;
    bool loginRunning_ = false;
};
