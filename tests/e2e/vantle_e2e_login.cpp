// Logs in to the configured service with the client's own account code, as the login form of the
// preference window does, and leaves the login cookies in the client's cookie store in the data
// folder. End-to-end tests use it where a person would type into the form.
//
// Usage: vantle-e2e-login --config FILE --alias NAME --password TEXT --captcha TEXT
// Prints "logged in as <name>" and exits 0, or prints the error and exits 1.

#include "account/VTAuthHelper.h"
#include "base/VTConfig.h"
#include "base/VTDefaults.h"
#include "base/VTService.h"
#include "base/VTSettings.h"
#include "service/VTCookieStore.h"
#include "service/VTHttpClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("config"), QStringLiteral("config"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("alias"), QStringLiteral("alias"), QStringLiteral("name")});
    parser.addOption({QStringLiteral("password"), QStringLiteral("password"), QStringLiteral("text")});
    parser.addOption({QStringLiteral("captcha"), QStringLiteral("captcha solution"), QStringLiteral("text")});
    parser.process(app);
    VTConfig::setCurrent(VTConfig::fromCommandLineOrExit(QCoreApplication::arguments()));
    VTDefaults::makeDefaultPreference(VTSettings::shared(), nullptr);

    // The same store file as the program's (main.cpp): the data folder's cookies.json.
    const std::optional<QString> folder = VTService::pathToDataFileFolder();
    if (!folder) {
        std::fputs("no data folder\n", stdout);
        return 1;
    }
    VTCookieStore::shared().setStorageFile(*folder + QStringLiteral("/cookies.json"));
    VTCookieStore::shared().load();

    const QString captchaId = VTAuthHelper::getNewCaptchaCode();
    const VTParams form = {
        {VTAuthHelper::kAuthAttributeUsername, parser.value(QStringLiteral("alias"))},
        {VTAuthHelper::kAuthAttributePassword, parser.value(QStringLiteral("password"))},
        {VTAuthHelper::kAuthAttributeCaptchaSolution, parser.value(QStringLiteral("captcha"))},
        {VTAuthHelper::kAuthAttributeCaptchaCode, captchaId},
        {QStringLiteral("remember"), QStringLiteral("on")},
        {QStringLiteral("task"), QStringLiteral("sync_channel_list")},
    };
    const std::optional<VTAuthError> error = VTAuthHelper::sharedHelper().authWithDictionary(form);
    int status = 0;
    if (error || !VTAuthHelper::sharedHelper().isLoggedIn()) {
        std::fputs("login failed\n", stdout);
        status = 1;
    } else {
        const QByteArray line = "logged in as " + VTAuthHelper::sharedHelper().username()->toUtf8() + "\n";
        std::fputs(line.constData(), stdout);
    }
    std::fflush(stdout);
    VTHttpClient::shared().shutdown();
    return status;
}
