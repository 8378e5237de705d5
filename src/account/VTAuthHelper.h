#pragma once
// The one service account the client may be logged in to.
//
// Logs in with user name, password and captcha, restores the login from the shared cookie store,
// fetches the account's promoted and recent channel lists and its picture, records whether the
// account is paid ("pro"), and logs out. Pro status reaches the rest of the system only through the
// settings "isPro" and "musicQuality".
//
// Every request here blocks its caller (VTHttpClient::sendBlocking), so call authWithDictionary
// and getNewCaptchaCode off the main thread where a wait would freeze the interface. The fields
// may be read from any thread; each getter answers a consistent copy. The account counts as logged
// in exactly while username() holds a value.
//
// Every applied user information and every logout ends with "accountstatechanged" (object: the
// shared instance), posted synchronously on the calling thread, so its observers run before
// authWithDictionary or logout returns.
//
// The password, the login body and cookies never reach a log.

#include "account/VTAuthError.h"
#include "base/VTExport.h"
#include "base/VTImageData.h"
#include "service/VTUrlEncoding.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>
#include <optional>

struct VTHttpResponse;

class VANTLE_EXPORT VTAuthHelper {
public:
    // Keys of the login form (with "remember" = "on" and "task" = "sync_channel_list").
    static inline const QString kAuthAttributeUsername = QStringLiteral("alias");
    static inline const QString kAuthAttributePassword = QStringLiteral("form_password");
    static inline const QString kAuthAttributeCaptchaSolution = QStringLiteral("captcha_solution");
    static inline const QString kAuthAttributeCaptchaCode = QStringLiteral("captcha_id");

    static inline const QString AccountStateChangedNotification = QStringLiteral("accountstatechanged");

    // Addresses on the configured web host.
    static QString AUTH_URL_STRING();    // <webBase>/j/login
    static QString DOUBAN_FM_INDEX();    // <webBase>/j/v2/user_info? (the "?" belongs to it)
    static QString PROMOTION_CHLS_URL(); // <webBase>/j/explore/promotion_chls
    static QString RECENT_CHLS_URL();    // <webBase>/j/explore/recent_chls
    static QString DOUBAN_CAPTCHA_STR(); // <webBase>/j/new_captcha
    // <webBase>/misc/captcha?size=m&id=<id>, the id percent-encoded.
    static QString captchaImageURLWithId(const QString& captchaId);
    // <imageBase>/icon/u<id>.jpg and <mainSiteBase>/people/<id>, the id percent-encoded.
    static QString userIconURLWithId(const QString& userId);
    static QString userPageURLWithId(const QString& userId);

    static VTAuthHelper& sharedHelper();

    // The picture shown without an account.
    static VTImageData genericUserIcon();

    // A fresh captcha id with its double quotes removed; the empty text when none could be fetched.
    static QString getNewCaptchaCode();

    // With a form: logs in. Without one: restores the login from the stored cookies. Blocks; answers
    // nothing on success.
    std::optional<VTAuthError> authWithDictionary(const std::optional<VTParams>& form);

    // Clears the account, deletes the cookies of the service's cookie domain (exactly that domain
    // text), sets "isPro" false and "musicQuality" 64, and posts "accountstatechanged".
    void logout();

    std::optional<QString> username() const;
    std::optional<QString> userUrl() const;
    // Null when the account's picture could not be loaded.
    VTImageData userIcon() const;
    bool isPro() const;
    QVariantList promotion_chls() const;
    QVariantList recent_chls() const;
    QVariantMap userInfo() const;
    bool isLoggedIn() const { return username().has_value(); }

    // The login body: "remember=on&source=radio&" followed by the URL-encoded form.
    static QByteArray loginBodyWithForm(const VTParams& form);

private:
    VTAuthHelper();
    std::optional<VTAuthError> handleConnectionResponse(const VTHttpResponse& response);
    void applyUserInfo(const QVariantMap& info);
    void fetchAccountChannels();
    void storeLoginCookies(const VTHttpResponse& response);

    mutable std::mutex mutex_;
    std::optional<QString> username_;
    std::optional<QString> userUrl_;
    VTImageData userIcon_;
    bool isPro_ = false;
    QVariantList promotion_chls_;
    QVariantList recent_chls_;
    QVariantMap userInfo_;
};
