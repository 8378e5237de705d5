/*
 * Logs an account in, restores it from an earlier session, and holds its state for the rest of the
 * program. authWithDictionary() sends the request and handleConnectionResponse() judges the reply:
 * on success it stores the cookies and then applies the account, on refusal it logs out. Network
 * calls block the calling thread and are made without holding the mutex, which covers just the
 * reads and writes of the account fields. Login and logout both write the settings after the
 * fields and post AccountStateChangedNotification last, so listeners find the new state in place.
 */
#include "account/VTAuthHelper.h"

#include "base/VTConfig.h"
#include "base/VTDiagnostics.h"
#include "base/VTImageData.h"
#include "base/VTNotificationBus.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "service/VTCookieStore.h"
#include "service/VTHttpClient.h"
#include "service/VTJson.h"

#include <QNetworkCookie>
#include <QUrl>

#include <cstdio>
#include <limits>

namespace {
const QString kIsProKey = QStringLiteral("isPro");

// One diagnostic line, for the log file.
void writeLine(const QString& line) {
    VTDiagnostics::writeLine(line.toUtf8());
}

// Encoding also covers "/" and "?", so an id stays a single path segment. The result is plain
// ASCII, which makes the Latin-1 conversion lossless.
QString encodedPathSegment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The default path of a cookie set by `url` (RFC 6265, 5.1.4).
QString defaultCookiePath(const QUrl& url) {
    const QString path = url.path();
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    // "/j/v2/user_info" gives "/j/v2" and "/j/login" gives "/j"; a path whose only slash is the
    // first gives "/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The default size limit suits JSON answers; the picture request passes its own.
VTHttpRequest getRequest(const QString& url, qint64 maxBodyBytes = VTHttpRequest::kJsonAnswerBytes) {
    VTHttpRequest request;
    request.url = QUrl(url);
    request.method = "GET";
    request.maxBodyBytes = maxBodyBytes;
    return request;
}

// Nothing when the body does not parse or its top level is an array or a plain value, so callers
// can look up keys without checking again.
std::optional<QVariantMap> jsonObjectOf(const QByteArray& body, const QString& request) {
    const auto json = VTJson::parseAnswer(body, request);
    if (!json || !json->is_object())
        return std::nullopt;
    return VTJson::toVariant(*json).toMap();
}

// The id may be a number or text holding one, so " 12 " counts as 12. Zero, negative numbers and
// values above the int maximum are rejected.
bool hasChannelId(const QVariantMap& record) {
    const QVariant id = record.value(QStringLiteral("id"));
    std::optional<qint64> n = VTJson::integerOf(id);
    if (!n && id.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 parsed = id.toString().trimmed().toLongLong(&ok);
        if (ok)
            n = parsed;
    }
    return n && *n > 0 && *n <= std::numeric_limits<int>::max();
}

// Accepts a flag sent as true/false or as an integer, where any non-zero value is true. Whatever
// is neither counts as false.
bool booleanOf(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (const auto n = VTJson::integerOf(value))
        return *n != 0;
    return false;
}

// A missing key yields an invalid QVariant and so nothing, as does a value of another type. An
// empty string is still returned as a value.
std::optional<QString> textOf(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}
} // namespace

QString VTAuthHelper::AUTH_URL_STRING() {
    return VTConfig::current().webBase + QStringLiteral("/j/login");
}

QString VTAuthHelper::DOUBAN_FM_INDEX() {
    return VTConfig::current().webBase + QStringLiteral("/j/v2/user_info?");
}

QString VTAuthHelper::PROMOTION_CHLS_URL() {
    return VTConfig::current().webBase + QStringLiteral("/j/explore/promotion_chls");
}

QString VTAuthHelper::RECENT_CHLS_URL() {
    return VTConfig::current().webBase + QStringLiteral("/j/explore/recent_chls");
}

QString VTAuthHelper::DOUBAN_CAPTCHA_STR() {
    return VTConfig::current().webBase + QStringLiteral("/j/new_captcha");
}

QString VTAuthHelper::captchaImageURLWithId(const QString& captchaId) {
    return VTConfig::current().webBase + QStringLiteral("/misc/captcha?size=m&id=") +
           QString::fromLatin1(QUrl::toPercentEncoding(captchaId));
}

QString VTAuthHelper::userIconURLWithId(const QString& userId) {
    return VTConfig::current().imageBase + QStringLiteral("/icon/u") + encodedPathSegment(userId) +
           QStringLiteral(".jpg");
}

QString VTAuthHelper::userPageURLWithId(const QString& userId) {
    return VTConfig::current().mainSiteBase + QStringLiteral("/people/") + encodedPathSegment(userId);
}

VTAuthHelper& VTAuthHelper::sharedHelper() {
    // Never destroyed: background threads may still read it while the process ends.
    static VTAuthHelper* instance = new VTAuthHelper;
    return *instance;
}

VTAuthHelper::VTAuthHelper() : userIcon_(genericUserIcon()) {}

// The picture is loaded from the resources on the first call and reused after that, both for the
// initial state and on logout.
VTImageData VTAuthHelper::genericUserIcon() {
    static const VTImageData icon = VTImageData::fromFile(QStringLiteral(":/images/user.png"));
    return icon;
}

// The fixed fields come first and end in "&", so the encoded form can be appended directly.
QByteArray VTAuthHelper::loginBodyWithForm(const VTParams& form) {
    return QByteArrayLiteral("remember=on&source=radio&") + urlEncodedString(form).toUtf8();
}

// Blocks until the service answers. An empty string means no captcha could be had.
QString VTAuthHelper::getNewCaptchaCode() {
    const VTHttpResponse response = VTHttpClient::shared().sendBlocking(getRequest(DOUBAN_CAPTCHA_STR()));
    // An error page is no captcha id.
    if (!response.hasData || response.statusCode < 200 || response.statusCode > 299)
        return {};
    // The id arrives as a quoted string, so "abc" with its quotes becomes abc, ready for
    // captchaImageURLWithId().
    return QString::fromLatin1(response.body).remove(QLatin1Char('"'));
}

// With a form this posts a login; without one it asks for the user info, which restores a session
// from cookies already held. Both replies go through the same handler. An empty result means
// success. It blocks, including the follow-up requests for channels and picture.
std::optional<VTAuthError> VTAuthHelper::authWithDictionary(const std::optional<VTParams>& form) {
    VTHttpRequest request;
    request.maxBodyBytes = VTHttpRequest::kJsonAnswerBytes;
    if (form) {
        request.url = QUrl(AUTH_URL_STRING());
        request.method = "POST";
        request.body = loginBodyWithForm(*form);
        request.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    } else {
        request = getRequest(DOUBAN_FM_INDEX());
    }
    const VTHttpResponse response = VTHttpClient::shared().sendBlocking(request);
    // A transport failure says nothing about the account, so the state and cookies stay as they
    // were, unlike a refusal, which logs out.
    if (!response.hasData) {
        writeLine(QStringLiteral("authWithDictionary") + QStringLiteral(" caught: ") + response.errorString);
        return VTAuthError{VTConfig::current().webHost(), 0, response.errorString};
    }
    return handleConnectionResponse(response);
}

// Accepts two shapes of success: an object with "r" equal to 0 and a nested "user_info", or a flat
// object carrying "name". Any other object or array is a refusal.
std::optional<VTAuthError> VTAuthHelper::handleConnectionResponse(const VTHttpResponse& response) {
    const auto json = VTJson::parseAnswer(response.body, QStringLiteral("login"));
    // A bare value such as a number or string is reported as -1 without logging out. An array
    // passes here but leaves the map below empty, so it ends as a refusal.
    if (!json || !(json->is_object() || json->is_array())) {
        writeLine(QStringLiteral("handleConnectionResponse(_:Data:)") + QStringLiteral(" Login invalid."));
        return VTAuthError{VTAuthError::kAuthErrorDomain, -1, QStringLiteral("The reply is not JSON.")};
    }
    const QVariantMap object = json->is_object() ? VTJson::toVariant(*json).toMap() : QVariantMap();

    // A missing "r" is not success: integerOf() then holds no value, and an empty optional never
    // equals 0. A floating-point 0.0 is turned away by the type test.
    const QVariant r = object.value(QStringLiteral("r"));
    const QVariant userInfo = object.value(QStringLiteral("user_info"));
    // A success without an object "user_info" has no account to apply: treated as refused.
    if (VTJson::integerOf(r) == 0 && r.typeId() != QMetaType::Double &&
        userInfo.typeId() == QMetaType::QVariantMap) {
        // Cookies go in before applyUserInfo(), which sends further requests to the service at
        // once.
        storeLoginCookies(response);
        applyUserInfo(userInfo.toMap());
        return std::nullopt;
    }

    // The flat shape is rebuilt under the keys applyUserInfo() reads, so both shapes share one
    // path from here.
    if (const auto name = textOf(object, QStringLiteral("name"))) {
        // Only the text "E" marks an account as not pro; a missing status or any other value
        // counts as pro.
        const QVariant proStatus = object.value(QStringLiteral("pro_status"));
        const bool notPro =
            proStatus.typeId() == QMetaType::QString && proStatus.toString() == QLatin1String("E");
        QVariantMap info;
        info.insert(QStringLiteral("name"), *name);
        // Without a text user id there is no page and no picture to name; the login still holds.
        if (const auto userId = textOf(object, QStringLiteral("user_id"))) {
            info.insert(QStringLiteral("url"), userPageURLWithId(*userId));
            info.insert(QStringLiteral("id"), *userId);
        }
        info.insert(QStringLiteral("is_pro"), !notPro);
        storeLoginCookies(response);
        applyUserInfo(info);
        return std::nullopt;
    }

    writeLine(QStringLiteral("handleConnectionResponse(_:Data:)") +
              QStringLiteral(" json returns invalid data, cleanup and logout"));
    // Clears the fields and cookies and notifies listeners before the caller sees the error.
    logout();
    return VTAuthError{VTAuthError::kAuthErrorDomain, -2, QStringLiteral("The service refused the login.")};
}

// Copies the reply's Set-Cookie headers into the shared store, widening the path of those that
// name none, then deletes the narrower twins.
void VTAuthHelper::storeLoginCookies(const VTHttpResponse& response) {
    // Derived for the address that answered, stored as cookies of DOUBAN_FM_INDEX: the store then
    // holds them even when the HTTP client did not keep them. A cookie without a path gets the
    // one a cookie of the login address gets ("/j"), whichever answer set it: the default path of
    // the restore's address ("/j/v2") would keep it from the playlist requests.
    const QUrl responseUrl = response.url.isValid() ? response.url : QUrl(DOUBAN_FM_INDEX());
    const QString loginPath = defaultCookiePath(QUrl(AUTH_URL_STRING()));
    const QString answerPath = defaultCookiePath(responseUrl);
    QList<QNetworkCookie> cookies;
    QList<QNetworkCookie> narrower; // what the HTTP client kept under the answer's own path
    for (const auto& [name, value] : response.headers) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (QNetworkCookie cookie : QNetworkCookie::parseCookies(value)) {
            if (cookie.path().isEmpty()) {
                // For a restore answered from /j/v2/user_info the paths are "/j/v2" and "/j". A
                // cookie is identified by name, domain and path, so the widened one would not
                // replace the one kept under "/j/v2" and both would exist. The copy describes that
                // twin for deletion, with the host filled in because a cookie without a domain
                // belongs to the host that set it. For a reply from the login address the paths
                // are equal and nothing is deleted.
                if (answerPath != loginPath) {
                    QNetworkCookie kept = cookie;
                    kept.setPath(answerPath);
                    if (kept.domain().isEmpty())
                        kept.setDomain(responseUrl.host());
                    narrower.append(kept);
                }
                cookie.setPath(loginPath);
            }
            cookies.append(cookie);
        }
    }
    // A reply that sets no cookies leaves the stored session as it is.
    if (cookies.isEmpty())
        return;
    VTCookieStore& store = VTCookieStore::shared();
    store.setCookiesFromUrl(cookies, QUrl(DOUBAN_FM_INDEX()));
    for (const QNetworkCookie& cookie : narrower)
        store.deleteCookie(cookie);
}

// Everything slow happens first: channel lists, then the picture. The fields are then replaced
// together under the lock, so a reader never waits for the network.
void VTAuthHelper::applyUserInfo(const QVariantMap& info) {
    fetchAccountChannels();

    const auto name = textOf(info, QStringLiteral("name"));
    const auto url = textOf(info, QStringLiteral("url"));
    const bool pro = booleanOf(info.value(QStringLiteral("is_pro")));
    // Left unset when the account has no text id, in which case userIcon_ keeps its present
    // picture. That differs from an empty image, which replaces it.
    std::optional<VTImageData> icon;
    if (const auto id = textOf(info, QStringLiteral("id"))) {
        const VTHttpResponse response = VTHttpClient::shared().sendBlocking(
            getRequest(userIconURLWithId(*id), VTHttpRequest::kImageBytes));
        // A failed load leaves the account without a picture.
        icon = response.hasData ? VTImageData::fromEncoded(response.body) : VTImageData();
    }
    {
        std::lock_guard lock(mutex_);
        username_ = name;
        userUrl_ = url;
        isPro_ = pro;
        if (icon)
            userIcon_ = *icon;
        userInfo_ = info;
    }

    VTSettings& settings = VTSettings::shared();
    settings.setValue(kIsProKey, pro);
    // An account that is not pro gets the default quality. A pro account gets its own stored
    // choice back; testing isValid() tells a choice never made from one stored as 0.
    qint64 quality = VTSettingKeys::kMusicQualityDefault;
    if (pro) {
        const QVariant stored = settings.value(VTSettingKeys::kProMusicQuality);
        quality = stored.isValid() ? settings.integerForKey(VTSettingKeys::kProMusicQuality)
                                   : VTSettingKeys::kProMusicQualityDefault;
    }
    settings.setValue(VTSettingKeys::kMusicQuality, quality);

    // Posted after the lock is released, so a listener can call the getters from its handler.
    VTNotificationBus::shared().post(AccountStateChangedNotification, this);
}

// Refreshes the promoted and recent lists independently, so one failing does not hold back the
// other.
void VTAuthHelper::fetchAccountChannels() {
    // Nothing means the answer was unusable and the old list should stay; an empty list is a valid
    // answer and replaces it.
    auto fetch = [](const QString& url) -> std::optional<QVariantList> {
        const VTHttpResponse response = VTHttpClient::shared().sendBlocking(getRequest(url));
        if (!response.hasData)
            return std::nullopt;
        const auto object = jsonObjectOf(response.body, QUrl(url).path());
        // "status" only has to be present; its value is not examined.
        if (!object || !object->contains(QStringLiteral("status")))
            return std::nullopt;
        const QVariant data = object->value(QStringLiteral("data"));
        if (data.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariant chls = data.toMap().value(QStringLiteral("chls"));
        if (chls.typeId() != QMetaType::QVariantList)
            return std::nullopt;
        QVariantList channels;
        // A record must name a channel by a positive id, as the catalogue's do: 0 and below are
        // the program's own menu entries, which a list from outside may not add to.
        for (const QVariant& channel : chls.toList())
            if (channel.typeId() == QMetaType::QVariantMap && hasChannelId(channel.toMap()))
                channels.append(channel);
        return channels;
    };
    const auto promoted = fetch(PROMOTION_CHLS_URL());
    const auto recent = fetch(RECENT_CHLS_URL());
    // Taken after both requests have finished, so the getters are not held up while they run.
    std::lock_guard lock(mutex_);
    if (promoted)
        promotion_chls_ = *promoted;
    if (recent)
        recent_chls_ = *recent;
}

// Also run when the service refuses a login, so it must work with no account present; clearing
// empty fields does no harm. The mutex is released before the cookie store, settings and listeners
// are touched.
void VTAuthHelper::logout() {
    {
        std::lock_guard lock(mutex_);
        username_.reset();
        userUrl_.reset();
        userIcon_ = genericUserIcon();
        userInfo_.clear();
        promotion_chls_.clear();
        recent_chls_.clear();
        isPro_ = false;
    }
    // With the session cookies gone, a later restore has nothing of this account to send.
    VTCookieStore::shared().deleteCookiesWithDomain(VTConfig::current().cookieDomain());

    VTSettings& settings = VTSettings::shared();
    settings.setValue(kIsProKey, false);
    // Only the quality in use is reset. kProMusicQuality is left alone, so the next pro login
    // finds the earlier choice again.
    settings.setValue(VTSettingKeys::kMusicQuality, VTSettingKeys::kMusicQualityDefault);

    // Announced too, so the panel stops showing the account and its channels.
    VTNotificationBus::shared().post(AccountStateChangedNotification, this);
}

// Like the other getters, returns a copy made under the lock, which stays valid if a login or
// logout follows. Two getters called in turn lock separately and may see different accounts.
std::optional<QString> VTAuthHelper::username() const {
    std::lock_guard lock(mutex_);
    return username_;
}

std::optional<QString> VTAuthHelper::userUrl() const {
    std::lock_guard lock(mutex_);
    return userUrl_;
}

VTImageData VTAuthHelper::userIcon() const {
    std::lock_guard lock(mutex_);
    return userIcon_;
}

bool VTAuthHelper::isPro() const {
    std::lock_guard lock(mutex_);
    return isPro_;
}

QVariantList VTAuthHelper::promotion_chls() const {
    std::lock_guard lock(mutex_);
    return promotion_chls_;
}

QVariantList VTAuthHelper::recent_chls() const {
    std::lock_guard lock(mutex_);
    return recent_chls_;
}

// The map as it was applied: the service's own "user_info", or the one rebuilt from a flat reply,
// which holds "name", "is_pro" and, given a text user id, "url" and "id". Empty after logout.
QVariantMap VTAuthHelper::userInfo() const {
    std::lock_guard lock(mutex_);
    return userInfo_;
}
