// The account panel's login form against the demo station: the order of the checks, the captcha
// and its failures, a login with the demo account and the logout, and a stalled service that must
// not hold up the interface.

#include "VTStationProcess.h"
#include "VTStreamCapture.h"
#include "VTTestHome.h"

#include "account/VTAuthHelper.h"
#include "base/VTConfig.h"
#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "gui/PLTabPreferenceControl.h"
#include "gui/VTPrefsAccountView.h"
#include "gui/VTPrefsLoginView.h"
#include "gui/VTPrefsPanelDataProvider.h"
#include "gui/VTSpinner.h"
#include "platform/image/VTImageFormat.h"
#include "service/VTHttpClient.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <thread>

using nlohmann::json;

namespace {
// Runs the account panel against a local station process and checks both what the widgets show and
// what the station received. Each case first sets the current configuration, through
// startStation() or by hand, and then calls openWindow(), which builds the provider and the
// window. fetchCaptcha() and submitAndWait() turn the provider's finished signals into blocking
// steps, while the event loop keeps running. The login itself belongs to the shared VTAuthHelper,
// which outlives the window, so it is logged out before and after each case.
const QString kPassword = QStringLiteral("demo-pass-7");
const QString kCaptchaWord = QStringLiteral("kite");
const QString kAlias = QStringLiteral("demo@vantle.local");
const QString kDemoName = QStringLiteral("演示用户");

// With no port given, listen() takes a free one from the system. The probe closes on return, which
// leaves a number that nothing of this test listens on any more.
int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Counts paints of a widget and its children.
class PaintCounter : public QObject {
public:
    // Only ever grows; a reader remembers an earlier value and waits for a larger one.
    int paints = 0;

protected:
    // Sees only the events of objects it was installed on, so a child widget needs its own
    // installEventFilter(). The base call returns false, which lets the event go on to the widget
    // and the painting still happen.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

class TestPrefsLogin : public QObject {
    Q_OBJECT

private:
    // Made once in initTestCase() and kept for the whole run, unlike the station and the window,
    // which are replaced for each case.
    std::unique_ptr<VTTestHome> home_;
    QTemporaryDir dir_;
    std::unique_ptr<VTStationProcess> station_; // one per case: a process object serves one run
    // The window is built on a reference to this object, so the provider must outlive it. Declared
    // first, it is also destroyed last if cleanup() has not already reset both.
    std::unique_ptr<VTPrefsPanelDataProvider> provider_;
    std::unique_ptr<PLTabPreferenceControl> window_;
    // Numbers the configuration files: the first station writes config-1.json, the second
    // config-2.json. A case therefore can't load a file left by an earlier station.
    int stations_ = 0;

    // Returns false if the process doesn't start or its configuration can't be loaded, and then
    // leaves the current configuration as it was. The extra arguments go after the fixed ones.
    bool startStation(const QStringList& extra = {}) {
        const QString config = dir_.filePath(QStringLiteral("config-%1.json").arg(++stations_));
        station_ = std::make_unique<VTStationProcess>();
        QStringList arguments{QStringLiteral("--control"),
                              QStringLiteral("--song-seconds"),
                              QStringLiteral("6"),
                              QStringLiteral("--password"),
                              kPassword,
                              QStringLiteral("--captcha"),
                              kCaptchaWord,
                              QStringLiteral("--write-config"),
                              config};
        if (!station_->start(arguments + extra))
            return false;
        QString error;
        // Read only after start() has succeeded, because the station writes this file itself, at
        // the path given with --write-config.
        const auto loaded = VTConfig::loadFile(config, VTConfig::compiledDefaults(), &error);
        if (!loaded)
            return false;
        VTConfig::setCurrent(*loaded);
        return true;
    }

    // The provider and the window need each other: the window takes the provider in its
    // constructor, and the provider is told of the window afterwards. The account panel is
    // selected only once both links are in place.
    void openWindow() {
        provider_ = std::make_unique<VTPrefsPanelDataProvider>(VTSettings::shared(), nullptr);
        window_ = std::make_unique<PLTabPreferenceControl>(*provider_);
        // No animation, so that cases can compare currentView() right after a switch.
        window_->setAnimationDuration(0);
        provider_->setTabcontroller(window_.get());
        window_->show();
        window_->selectPanelAtIndex(VTPrefsPanelDataProvider::kAccount);
    }

    // Clicks the captcha button and waits until it is usable again.
    bool fetchCaptcha(bool* gotPicture = nullptr) {
        // Connected before the click so that the signal's argument is recorded. wait() ends only
        // on an emission that comes while it is waiting; one sent during the click itself would
        // not end it.
        QSignalSpy finished(provider_.get(), &VTPrefsPanelDataProvider::captchaFetchFinished);
        QTest::mouseClick(provider_->captchaButton, Qt::LeftButton);
        if (!finished.wait(30000))
            return false;
        // The return value says only that the fetch ended. With a dead service the function still
        // returns true, and gotPicture is false.
        if (gotPicture)
            *gotPicture = finished.first().first().toBool();
        return true;
    }

    // Types into a field as a person does, after emptying it.
    static void type(QLineEdit* field, const QString& text) {
        // The field is emptied by a key of its own because keyClicks() with an empty text sends
        // nothing; without the Backspace, filling in "" would leave the old contents.
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // The captcha comes last, which leaves the focus in the field where submitAndWait() can press
    // Return.
    void fill(const QString& user, const QString& password, const QString& captcha) {
        type(provider_->email, user);
        type(provider_->password, password);
        type(provider_->captcha, captcha);
    }

    // Clicks submit, or presses Return in the captcha field (the window's default button).
    bool submitAndWait(bool* succeeded, bool byReturn = false) {
        // Meant for logins that are really sent. Cases in which a check should stop the login
        // click the button themselves and don't wait for this signal.
        QSignalSpy finished(provider_.get(), &VTPrefsPanelDataProvider::loginFinished);
        if (byReturn)
            QTest::keyClick(provider_->captcha, Qt::Key_Return);
        else
            QTest::mouseClick(provider_->submitButton, Qt::LeftButton);
        // On a timeout succeeded is not written. Callers set it beforehand to the opposite of what
        // they expect, so a value that was never delivered can't pass for the right one.
        if (!finished.wait(60000))
            return false;
        *succeeded = finished.first().first().toBool();
        return true;
    }

    // Counts by path alone, so refused logins count as well: one wrong password gives 1, and the
    // successful retry after it gives 2.
    int loginRequests() const {
        int count = 0;
        for (const json& e : station_->controlLog())
            if (e.value("path", std::string()) == "/j/login")
                ++count;
        return count;
    }

    // isHidden() tells whether the label itself was hidden, whatever its parents do, whereas
    // isVisible() would also be false on a panel not on screen. Text left in a hidden label counts
    // as no error.
    QString errorShown() const {
        return provider_->errorLabel->isHidden() ? QString() : provider_->errorLabel->text();
    }

private Q_SLOTS:
    void initTestCase() {
        home_ = std::make_unique<VTTestHome>();
        QVERIFY(dir_.isValid());
    }

    void init() { VTAuthHelper::sharedHelper().logout(); }

    // The window goes before the provider it refers to, and the station stops only when both are
    // gone. The case with the dead service starts no station, hence the null check.
    void cleanup() {
        window_.reset();
        provider_.reset();
        if (station_)
            station_->stop();
        station_.reset();
        VTAuthHelper::sharedHelper().logout();
    }

    // The HTTP client is shared by all cases, so it is shut down after the last one and not in
    // cleanup().
    void cleanupTestCase() { VTHttpClient::shared().shutdown(); }

    // The checks run in order and stop at the first failure; a failed check sends nothing.
    void checksRunInOrder_data() {
        // Rows with more than one gap prove the order: user name, password, captcha text, captcha
        // id. The key column names the one message expected, and fetchFirst decides whether an id
        // exists at all.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("captcha");
        QTest::addColumn<bool>("fetchFirst");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty user name, all else filled") << ""
                                                          << "secret"
                                                          << "kite" << true << "EMAIL_MUST_NOT_BE_EMPTY";
        QTest::newRow("everything empty") << ""
                                          << ""
                                          << "" << false << "EMAIL_MUST_NOT_BE_EMPTY";
        QTest::newRow("empty password") << "a@b.c"
                                        << ""
                                        << "kite" << true << "PASSWORD_MUST_NOT_BE_EMPTY";
        QTest::newRow("password before captcha") << "a@b.c"
                                                 << ""
                                                 << "" << false << "PASSWORD_MUST_NOT_BE_EMPTY";
        QTest::newRow("empty captcha text") << "a@b.c"
                                            << "secret"
                                            << "" << true << "CAPTCHA_MUST_NOT_BE_EMPTY";
        // All three fields are filled, so only the missing id is left to fail.
        QTest::newRow("no captcha fetched") << "a@b.c"
                                            << "secret"
                                            << "kite" << false << "INVALID_CAPTCHA_CODE";
        QTest::newRow("captcha text before captcha id") << "a@b.c"
                                                        << "secret"
                                                        << "" << false << "CAPTCHA_MUST_NOT_BE_EMPTY";
    }
    void checksRunInOrder() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, captcha);
        QFETCH(bool, fetchFirst);
        QFETCH(QString, key);
        QVERIFY(startStation());
        openWindow();
        if (fetchFirst)
            QVERIFY(fetchCaptcha());
        fill(user, password, captcha);
        QTest::mouseClick(provider_->submitButton, Qt::LeftButton);
        // Read straight after the click with no waiting, so the checks have to finish inside the
        // click's handler.
        QCOMPARE(errorShown(), VTLocalized::text(key.toUtf8().constData()));
        QVERIFY(provider_->submitButton->isEnabled()); // nothing was sent, so nothing is locked
        QCOMPARE(loginRequests(), 0);
    }

    void invalidCaptchaAfterAFailedLogin() {
        QVERIFY(startStation());
        openWindow();
        const QSize buttonSize = provider_->captchaButton->size();
        const QPoint captchaFieldAt = provider_->captcha->pos();
        bool picture = false;
        QVERIFY(fetchCaptcha(&picture));
        QVERIFY(picture);
        QVERIFY(provider_->captcha_code.has_value());
        // The picture takes the button's place without moving the form (laid out now).
        QVERIFY(provider_->login->captchaButtonShowsImage());
        // A changed widget only asks for a new layout, which is done later from the event loop.
        // Without this call the geometry would still be the old one, and the two comparisons below
        // would pass even if the form were about to move.
        provider_->login->layout()->activate();
        QCOMPARE(provider_->captchaButton->size(), buttonSize);
        QCOMPARE(provider_->captcha->pos(), captchaFieldAt);
        // A good picture leaves the button usable: another click fetches another captcha.
        QVERIFY(provider_->captchaButton->isEnabled());
        QVERIFY(!provider_->indicator->isAnimating());
        // The captcha is the right one and only the password is wrong, so the refusal comes from
        // the password.
        fill(kAlias, QStringLiteral("not the password"), kCaptchaWord);
        bool succeeded = true;
        QVERIFY(submitAndWait(&succeeded));
        QVERIFY(!succeeded);
        QCOMPARE(errorShown(), VTLocalized::text("LOGIN_FAILED"));
        QCOMPARE(loginRequests(), 1);
        // The failure asks for a new captcha and leaves the form usable; only the captcha is
        // emptied, the password stays for the next try.
        QVERIFY(provider_->captcha->text().isEmpty());
        QCOMPARE(provider_->password->text(), QStringLiteral("not the password"));
        QVERIFY(!provider_->captcha_code.has_value());
        QCOMPARE(provider_->captchaButton->text(), VTLocalized::text("点击获取验证码"));
        QVERIFY(provider_->captchaButton->icon().isNull());
        QVERIFY(!provider_->captchaButton->isFlat());
        QVERIFY(provider_->email->isEnabled() && provider_->submitButton->isEnabled());
        QVERIFY(!provider_->loginIndicator->isVisible());

        // All fields are right now, but the failed login has used up the id. The last check stops
        // the attempt and the count stays at 1. This also types the password that the retry below
        // relies on.
        fill(kAlias, kPassword, kCaptchaWord);
        QTest::mouseClick(provider_->submitButton, Qt::LeftButton);
        QCOMPARE(errorShown(), VTLocalized::text("INVALID_CAPTCHA_CODE"));
        QCOMPARE(loginRequests(), 1);

        // The retry: a new captcha, its text typed, the password left as it was.
        QVERIFY(fetchCaptcha(&picture));
        QVERIFY(picture);
        type(provider_->captcha, kCaptchaWord);
        QCOMPARE(provider_->password->text(), kPassword);
        QVERIFY(submitAndWait(&succeeded));
        QVERIFY2(succeeded, qPrintable(errorShown()));
        QCOMPARE(loginRequests(), 2);
        QVERIFY(provider_->password->text().isEmpty());
        QCOMPARE(window_->currentView(), provider_->account);
    }

    void loginShowsTheAccountAndLogoutTheEmptyForm() {
        QVERIFY(startStation());
        openWindow();
        QCOMPARE(window_->currentView(), provider_->login);
        QVERIFY(fetchCaptcha());
        fill(kAlias, kPassword, kCaptchaWord);
        bool succeeded = false;
        {
            VTStreamCapture out(VTStreamCapture::StandardOutput);
            VTStreamCapture err(VTStreamCapture::StandardError);
            // Submits with Return, so this case covers the default button while the others click
            // it. Both captures are alive from before the key press until the login has finished.
            QVERIFY(submitAndWait(&succeeded, true));
            // The password reaches no log and no file of ours.
            QVERIFY(!out.text().contains(kPassword.toUtf8()));
            QVERIFY(!err.text().contains(kPassword.toUtf8()));
        }
        QVERIFY2(succeeded, qPrintable(errorShown()));
        QCOMPARE(loginRequests(), 1);
        QVERIFY(provider_->password->text().isEmpty());
        VTSettings::shared().sync();
        for (const QString& file :
             {home_->configFile(), home_->dataFolder() + QStringLiteral("/cookies.json")}) {
            QFile stored(file);
            // A file that can't be opened, for instance because it was never written, is skipped
            // and doesn't fail the case.
            if (stored.open(QIODevice::ReadOnly))
                QVERIFY2(!stored.readAll().contains(kPassword.toUtf8()), qPrintable(file));
        }
        QCOMPARE(window_->currentView(), provider_->account);
        QCOMPARE(provider_->usernameTextField->text(), kDemoName);
        // The name comes from the service; as plain text, any markup in it is shown as it is and
        // not interpreted.
        QCOMPARE(provider_->usernameTextField->textFormat(), Qt::PlainText);
        // The station's picture of the account, not the generic one.
        const QImage shown = provider_->userIconButton->pixmap().toImage();
        QVERIFY(!shown.isNull());
        // QImage counts images of different size or format as unequal. The generic icon is
        // therefore brought to the shown size, and both to one format, so that a difference has to
        // come from the pixels.
        const QImage generic = VTImageFormat::decode(VTAuthHelper::genericUserIcon())
                                   .scaled(shown.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QVERIFY(shown.convertToFormat(QImage::Format_ARGB32) !=
                generic.convertToFormat(QImage::Format_ARGB32));

        // Opening the account panel again shows the same account.
        window_->selectPanelAtIndex(VTPrefsPanelDataProvider::kGeneral);
        window_->selectPanelAtIndex(VTPrefsPanelDataProvider::kAccount);
        QCOMPARE(window_->currentView(), provider_->account);

        // Puts something in the field, since the login form would otherwise have nothing here for
        // the logout to clear.
        provider_->email->setText(QStringLiteral("left over"));
        QTest::mouseClick(provider_->account->findChild<QPushButton*>(QStringLiteral("logoutButton")),
                          Qt::LeftButton);
        QVERIFY(!VTAuthHelper::sharedHelper().username());
        QCOMPARE(window_->currentView(), provider_->login);
        QVERIFY(provider_->email->text().isEmpty());
        QVERIFY(provider_->password->text().isEmpty());
        QVERIFY(provider_->captcha->text().isEmpty());
        QVERIFY(provider_->errorLabel->isHidden());
    }

    // A login or logout made elsewhere (the start-up's restore, another window) shows on the
    // account panel that is open.
    void accountChangeElsewhereShowsOnTheOpenPanel() {
        QVERIFY(startStation());
        openWindow();
        QCOMPARE(window_->currentView(), provider_->login);
        // Written by the other thread and read only after join(), so it needs no lock.
        std::optional<VTAuthError> error;
        std::thread elsewhere([&error] {
            // The id fetched here goes into the form with the word the station was started with,
            // so the login doesn't touch the panel's own fields or its captcha_code.
            const QString code = VTAuthHelper::getNewCaptchaCode();
            const VTParams form{{VTAuthHelper::kAuthAttributeUsername, kAlias},
                                {VTAuthHelper::kAuthAttributePassword, kPassword},
                                {VTAuthHelper::kAuthAttributeCaptchaSolution, kCaptchaWord},
                                {VTAuthHelper::kAuthAttributeCaptchaCode, code},
                                {QStringLiteral("remember"), QStringLiteral("on")},
                                {QStringLiteral("task"), QStringLiteral("sync_channel_list")}};
            error = VTAuthHelper::sharedHelper().authWithDictionary(form);
        });
        // Waits for the panel before joining. The wait keeps the event loop turning while the
        // other thread logs in; joining first would hold up the interface thread until the login
        // was over.
        QTRY_VERIFY_WITH_TIMEOUT(window_->currentView() == provider_->account, 30000);
        elsewhere.join();
        QVERIFY(!error);
        QCOMPARE(provider_->usernameTextField->text(), kDemoName);
        VTAuthHelper::sharedHelper().logout();
        QTRY_COMPARE(window_->currentView(), provider_->login);
    }

    // A dead service: the captcha id is empty, its picture fails, and the form stays usable; the
    // empty id is still accepted and sent, and the login fails.
    void captchaThatFailsToLoadKeepsTheFormUsable() {
        // A copy of the defaults with only the web address changed, to a port where nothing
        // answers.
        VTConfig config = VTConfig::compiledDefaults();
        config.webBase = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        VTConfig::setCurrent(config);
        openWindow();
        bool picture = true;
        QVERIFY(fetchCaptcha(&picture));
        QVERIFY(!picture);
        QCOMPARE(provider_->captchaButton->text(), VTLocalized::text("FETCH_CAPTCHA_FAILED"));
        // The longer title fits the button as it is.
        QVERIFY(provider_->captchaButton->fontMetrics().horizontalAdvance(provider_->captchaButton->text()) <
                provider_->captchaButton->width());
        QVERIFY(provider_->captchaButton->isEnabled());
        QVERIFY(!provider_->captchaButton->isFlat());
        QVERIFY(!provider_->indicator->isAnimating());
        // An optional that holds an empty string, not an empty optional. The first means fetched
        // without result and lets the login be sent; the second means never fetched and gives
        // INVALID_CAPTCHA_CODE.
        QCOMPARE(provider_->captcha_code, std::optional<QString>(QString()));
        fill(kAlias, kPassword, kCaptchaWord);
        bool succeeded = true;
        QVERIFY(submitAndWait(&succeeded));
        QVERIFY(!succeeded);
        QCOMPARE(errorShown(), VTLocalized::text("LOGIN_FAILED"));
    }

    // While the service says nothing, the window keeps repainting and the button waits, disabled,
    // with its spinner turning.
    void stalledCaptchaDoesNotBlockTheInterface() {
        QVERIFY(startStation({QStringLiteral("--stall")}));
        openWindow();
        PaintCounter counter;
        window_->installEventFilter(&counter);
        // The spinner needs the filter too, as its paint events don't pass through the window's.
        provider_->indicator->installEventFilter(&counter);
        QTest::mouseClick(provider_->captchaButton, Qt::LeftButton);
        // No event loop runs between the click and this line, so the button must be locked and the
        // spinner started by the click's handler itself.
        QVERIFY(!provider_->captchaButton->isEnabled());
        QVERIFY(provider_->indicator->isAnimating());
        // Repaints asked for after the click arrive while the request is still unanswered.
        for (int round = 0; round < 3; ++round) {
            // update() only queues a paint, so the count can rise only if the event loop gets to
            // run. Three rounds, each from a fresh count, show that it goes on running and didn't
            // just deliver one paint left from the click.
            const int before = counter.paints;
            window_->update();
            QTRY_VERIFY_WITH_TIMEOUT(counter.paints > before, 10000);
        }
        // Checked again after the rounds: the request is still open, so the paints did arrive
        // while it was waiting.
        QVERIFY(!provider_->captchaButton->isEnabled());
        QVERIFY(provider_->indicator->isAnimating());
        // The counter is local to this function, while the window lives on until cleanup().
        window_->removeEventFilter(&counter);
        provider_->indicator->removeEventFilter(&counter);
    }
};

// Written out in place of QTEST_MAIN so that the translations are installed once the application
// exists and before the first case looks up a text.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    VTLocalized::installTranslations();
    TestPrefsLogin test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_prefs_login.moc"
