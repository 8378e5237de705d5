/*
 * Builds the preference panels, hands them out by index and runs the account panel's login form.
 * Network work goes to VTService's service queue and its results return through the main queue,
 * where a QPointer shows whether the provider still exists. Fetching a captcha stores its id in
 * captcha_code, and a login needs that id as well as the typed fields. Whether the account panel
 * is the form or the account view is decided in accountView() on each request, so login, logout
 * and outside account changes reselect the panel instead of swapping widgets themselves.
 */
#include "gui/VTPrefsPanelDataProvider.h"

#include "account/VTAuthHelper.h"
#include "base/VTConfig.h"
#include "base/VTLocalized.h"
#include "base/VTNotificationBus.h"
#include "base/VTService.h"
#include "base/VTSettings.h"
#include "base/VTUrlOpener.h"
#include "gui/PLTabPreferenceControl.h"
#include "gui/VTPrefsAboutView.h"
#include "gui/VTPrefsAccountView.h"
#include "gui/VTPrefsGeneralView.h"
#include "gui/VTPrefsLoginView.h"
#include "gui/VTPrefsShortcutsView.h"
#include "gui/VTSpinner.h"
#include "gui/VTWebImage.h"
#include "platform/image/VTImageFormat.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#ifndef VANTLE_BUILD_NUMBER
// Used when the build defines no number, so buildVersionString() still has a literal to wrap.
#define VANTLE_BUILD_NUMBER "0"
#endif

namespace {

// One row per panel index, in the order of PanelIndex. The flexible space has null icon names, so
// callers must rule out that index before reading its row.
struct PanelEntry {
    const char* titleKey;
    const char* themeIcon;
    const char* fallbackIcon;
};
// Index 3 is the flexible space.
const PanelEntry kPanels[] = {
    {"PREF_GENERAL", "preferences-system", ":/images/pref-general.svg"},
    {"PREF_ACCOUNT", "user-identity", ":/images/pref-account.svg"},
    {"PREF_SHORTCUTS", "preferences-desktop-keyboard-shortcuts", ":/images/pref-shortcuts.svg"},
    {"", nullptr, nullptr},
    {"PREF_ABOUT", "help-about", ":/images/pref-about.svg"},
};

} // namespace

VTPrefsPanelDataProvider::VTPrefsPanelDataProvider(VTSettings& settings, VTShortcutBinder* binder,
                                                   QObject* parent)
    : QObject(parent), settings_(settings), binder_(binder) {
    // The views are created without a parent, so the provider owns them and the destructor deletes
    // them.
    general = new VTPrefsGeneralView(settings_);
    login = new VTPrefsLoginView;
    account = new VTPrefsAccountView;
    keybindings = new VTPrefsShortcutsView(settings_, binder_);
    info = new VTPrefsAboutView(applicationDisplayName(), shortVersionString(), buildVersionString());

    // These are second pointers to controls the views hold, not owned here; they are valid only as
    // long as the views are.
    email = login->email;
    password = login->password;
    captcha = login->captcha;
    captchaButton = login->captchaButton;
    submitButton = login->submitButton;
    resetButton = login->resetButton;
    errorLabel = login->errorLabel;
    indicator = login->indicator;
    loginIndicator = login->loginIndicator;
    userIconButton = account->userIconButton;
    usernameTextField = account->usernameTextField;
    muiscQuality = general->muiscQuality;
    playShortcut = keybindings->playShortcut;
    skipShortcut = keybindings->skipShortcut;
    rateShortcut = keybindings->rateShortcut;
    banShortcut = keybindings->banShortcut;
    togglePanelShortcut = keybindings->togglePanelShortcut;
    showPrefsPanel = keybindings->showPrefsPanel;
    displayName = info->displayName;
    version = info->version;

    // The button itself is passed as sender because loginAction() tells the three apart by their
    // "tag" property.
    for (QPushButton* button : {captchaButton, submitButton, resetButton})
        connect(button, &QPushButton::clicked, this, [this, button] { loginAction(button); });
    connect(account->logoutButton, &QPushButton::clicked, this,
            [this] { logoutAction(account->logoutButton); });
    connect(info->donationButton, &QPushButton::clicked, this, [this] { donation(info->donationButton); });

    // Posted on whichever thread changed the account; the guard is read on the main thread only.
    QPointer<VTPrefsPanelDataProvider> guard(this);
    // The token is kept so that the destructor can unregister the callback.
    accountObserver_ =
        VTNotificationBus::shared().addObserver(VTAuthHelper::AccountStateChangedNotification,
                                                [guard](const QString&, const void*, const QVariantMap&) {
                                                    VTService::performOnMainQueue([guard] {
                                                        if (guard)
                                                            guard->accountStateChanged();
                                                    });
                                                });
}

// Unregistering comes first, so no further notification is taken on while the views go. A task
// already waiting in the main queue finds its guard null and does nothing.
VTPrefsPanelDataProvider::~VTPrefsPanelDataProvider() {
    VTNotificationBus::shared().removeObserver(accountObserver_);
    // A window still showing a view lets go of it when the view goes.
    delete general;
    delete login;
    delete account;
    // This view's destructor calls the binder again, so the binder must still exist at this point.
    delete keybindings;
    delete info;
}

// Qt returns the application name when no display name was set, so a result equal to that name
// counts as unset. With the name "abc" and no display name, the answer is "Vantle", not "abc".
QString VTPrefsPanelDataProvider::applicationDisplayName() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() || name == QCoreApplication::applicationName() ? QStringLiteral("Vantle") : name;
}

QString VTPrefsPanelDataProvider::shortVersionString() {
    return QStringLiteral(VANTLE_VERSION);
}

QString VTPrefsPanelDataProvider::buildVersionString() {
    return QStringLiteral(VANTLE_BUILD_NUMBER);
}

// Must equal the number of rows in kPanels, the flexible space included, since the title and icon
// lookups use it as their bound.
int VTPrefsPanelDataProvider::countOfPreferencePanels() {
    return 5;
}

QString VTPrefsPanelDataProvider::titleForPreferencePanelAt(int index) {
    if (index < 0 || index >= countOfPreferencePanels() || index == kFlexibleSpace)
        return {};
    return VTLocalized::text(kPanels[index].titleKey);
}

// Looks the icon up in the desktop theme first and falls back to the bundled picture when the
// theme lacks it. An index out of range, or the flexible space, gives a null icon.
QIcon VTPrefsPanelDataProvider::imageForPreferencePanelAt(int index) {
    if (index < 0 || index >= countOfPreferencePanels() || index == kFlexibleSpace)
        return {};
    return QIcon::fromTheme(QString::fromLatin1(kPanels[index].themeIcon),
                            QIcon(QString::fromLatin1(kPanels[index].fallbackIcon)));
}

// The identifier is the index in decimal, so the about panel is "4"; only the flexible space has a
// special one. There is no range check here.
std::optional<QString> VTPrefsPanelDataProvider::identifyForPreferencePanelAt(int index) {
    if (index == kFlexibleSpace)
        return PLTabPreferenceControl::kFlexibleSpaceIdentifier;
    return QString::number(index);
}

// The flexible space and unknown indexes give null. The general and account panels go through
// their functions because those refresh or choose the view first.
QWidget* VTPrefsPanelDataProvider::panelViewForPreferencePanelAt(int index) {
    switch (index) {
    case kGeneral:
        return generalView();
    case kAccount:
        return accountView();
    case kShortcuts:
        return keybindings;
    case kAbout:
        return info;
    default:
        return nullptr;
    }
}

// Selects the quality entry again on each request, so a view that lives as long as the provider
// does not show an old choice.
QWidget* VTPrefsPanelDataProvider::generalView() {
    general->selectMusicQualityEntry();
    return general;
}

// An absent user name means logged out and gives the form. Otherwise the account view is filled
// with the current name and icon before it is returned.
QWidget* VTPrefsPanelDataProvider::accountView() {
    VTAuthHelper& helper = VTAuthHelper::sharedHelper();
    const std::optional<QString> name = helper.username();
    if (!name)
        return login;
    account->showAccount(*name, VTImageFormat::decode(helper.userIcon()));
    return account;
}

void VTPrefsPanelDataProvider::loginAction(QObject* sender) {
    if (!sender)
        return;
    // A sender without a "tag" converts to 0, which would read as the captcha button; the ok flag
    // keeps such a sender from starting a fetch.
    bool ok = false;
    const int tag = sender->property("tag").toInt(&ok);
    if (!ok)
        return;
    switch (tag) {
    case 0:
        fetchCaptcha();
        break;
    case 1:
        loginOperationAction();
        break;
    case 2:
        resetLoginForm();
        break;
    default:
        break;
    }
}

// First of two stages: gets the id on the service queue, then captchaCodeArrived() loads the
// picture. The disabled button doubles as the "fetch running" mark, so it must be enabled again
// only when the second stage ends.
void VTPrefsPanelDataProvider::fetchCaptcha() {
    if (!captchaButton->isEnabled())
        return; // one fetch at a time
    captchaButton->setEnabled(false);
    indicator->startAnimation();
    // Each fetch takes the next number, and both stages compare it with the current one, so a
    // reply belonging to an earlier fetch is ignored.
    const quint64 generation = ++captchaGeneration_;
    QPointer<VTPrefsPanelDataProvider> guard(this);
    // The id request blocks its thread for as long as the service takes, so it runs off the
    // interface thread.
    VTService::performOnServiceQueue([guard, generation] {
        const QString code = VTAuthHelper::getNewCaptchaCode();
        VTService::performOnMainQueue([guard, generation, code] {
            if (guard && guard->captchaGeneration_ == generation)
                guard->captchaCodeArrived(code);
        });
    });
}

// Stores the id before its picture is loaded. An empty id still makes the optional present, so the
// check in loginOperationAction() accepts it.
void VTPrefsPanelDataProvider::captchaCodeArrived(const QString& code) {
    captcha_code = code;
    const quint64 generation = captchaGeneration_;
    VTWebImage::AsyncLoadImageWithURLString(
        VTAuthHelper::captchaImageURLWithId(code),
        [this, generation](const QImage& image) {
            if (generation != captchaGeneration_)
                return;
            if (!image.isNull())
                login->showCaptchaImage(image);
            else
                login->showCaptchaTitle(VTLocalized::text("FETCH_CAPTCHA_FAILED"));
            // Runs for a picture and for a failure alike, so the user can fetch again in both
            // cases. The button is usable before the signal tells listeners so.
            captchaButton->setEnabled(true);
            indicator->stopAnimation();
            Q_EMIT captchaFetchFinished(!image.isNull());
        },
        this);
}

// Checks the input, locks the form and sends the login; loginReturned() undoes the lock. The
// running flag turns away a second call, since this method can also be called without the submit
// button.
void VTPrefsPanelDataProvider::loginOperationAction() {
    if (loginRunning_)
        return;
    const QString user = email->text();
    const QString secret = password->text();
    const QString solution = captcha->text();
    login->hideError();

    // Only the first failure is shown: with a user name but neither password nor captcha text, the
    // message is the one about the password. Nothing is locked yet, so returning here needs no
    // cleanup.
    const char* failure = nullptr;
    if (user.isEmpty())
        failure = "EMAIL_MUST_NOT_BE_EMPTY";
    else if (secret.isEmpty())
        failure = "PASSWORD_MUST_NOT_BE_EMPTY";
    else if (solution.isEmpty())
        failure = "CAPTCHA_MUST_NOT_BE_EMPTY";
    else if (!captcha_code)
        failure = "INVALID_CAPTCHA_CODE";
    if (failure) {
        login->showError(VTLocalized::text(failure));
        return;
    }

    // The captcha button is not part of the lock, so a new captcha can be fetched while the login
    // runs.
    lockLoginForm(true);
    loginIndicator->startAnimation();
    loginRunning_ = true;

    // All values are copied into the form here on the interface thread; the worker must not touch
    // the widgets or captcha_code.
    VTParams form;
    form.append({VTAuthHelper::kAuthAttributeUsername, user});
    form.append({VTAuthHelper::kAuthAttributePassword, secret});
    form.append({VTAuthHelper::kAuthAttributeCaptchaSolution, solution});
    form.append({VTAuthHelper::kAuthAttributeCaptchaCode, *captcha_code});
    form.append({QStringLiteral("remember"), QStringLiteral("on")});
    form.append({QStringLiteral("task"), QStringLiteral("sync_channel_list")});

    QPointer<VTPrefsPanelDataProvider> guard(this);
    VTService::performOnServiceQueue([guard, form = std::move(form)]() mutable {
        // The call returns an optional that holds a value on failure, hence the negation.
        const bool succeeded = !VTAuthHelper::sharedHelper().authWithDictionary(form).has_value();
        // Drops the worker's form, password included, before the result is reported. This is why
        // the lambda is mutable.
        form.clear();
        VTService::performOnMainQueue([guard, succeeded] {
            if (guard)
                guard->loginReturned(succeeded);
        });
    });
}

// Ends an attempt on the main thread, releasing the flag, the lock and the spinner before the
// outcome is looked at, so both paths leave the form usable.
void VTPrefsPanelDataProvider::loginReturned(bool succeeded) {
    loginRunning_ = false;
    lockLoginForm(false);
    loginIndicator->stopAnimation();
    if (!succeeded) {
        login->showError(VTLocalized::text("LOGIN_FAILED"));
        // A captcha serves one try; the password stays in its field (memory only, never stored or
        // written out), so the next try needs only a new captcha.
        captcha->clear();
        captcha_code.reset();
        // A captcha fetch still under way is the one the user asked for next; it finishes as usual.
        login->showCaptchaTitle(VTLocalized::text("点击获取验证码"));
        loginIndicator->hide();
        // The next step is a new captcha.
        if (login->isVisible())
            captchaButton->setFocus(Qt::OtherFocusReason);
        Q_EMIT loginFinished(false);
        return;
    }
    // Logged in: the form keeps nothing of the account.
    password->clear();
    captcha->clear();
    captcha_code.reset();
    login->showCaptchaTitle(VTLocalized::text("点击获取验证码"));
    // Selecting the account panel again lets the window ask for its view anew, and accountView()
    // then picks by the current user name.
    if (tabcontroller)
        tabcontroller->selectPanelAtIndex(kAccount);
    // Focus moves only if the account view is really on show, for instance not when the window was
    // closed during the login.
    if (account->isVisible())
        account->logoutButton->setFocus(Qt::OtherFocusReason);
    Q_EMIT loginFinished(true);
}

// True disables the controls, false enables them. The captcha button is left out because its
// enabled state belongs to fetchCaptcha(). The list type is spelled out since the line edits and
// buttons have no common deduced type.
void VTPrefsPanelDataProvider::lockLoginForm(bool flag) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{email, password, captcha, resetButton, submitButton})
        control->setEnabled(!flag);
}

// Empties the three text fields only; the captcha id, its picture and the error line stay as they
// are.
void VTPrefsPanelDataProvider::resetLoginForm() {
    email->clear();
    password->clear();
    captcha->clear();
}

// The logout must come before the panel is selected, because accountView() reads the user name at
// that moment.
void VTPrefsPanelDataProvider::logoutAction(QObject* /*sender*/) {
    VTAuthHelper::sharedHelper().logout();
    resetLoginForm();
    login->hideError();
    if (tabcontroller)
        tabcontroller->selectPanelAtIndex(kAccount);
}

void VTPrefsPanelDataProvider::donation(QObject* /*sender*/) {
    VTUrlOpener::openURL(QUrl(VTConfig::current().websiteBase + QLatin1Char('/')));
}

// With another panel selected, nothing is done: the user is not pulled away, and the account panel
// chooses its view when next requested.
void VTPrefsPanelDataProvider::accountStateChanged() {
    // A restore or a logout elsewhere: the account panel on show follows it.
    if (tabcontroller && tabcontroller->selectedIndex() == kAccount)
        tabcontroller->selectPanelAtIndex(kAccount);
}
