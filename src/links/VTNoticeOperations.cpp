// The service notice: once per start, ask the notice server whether it has a message for this
// version that the user has not seen, and show it.

#include "links/VTNoticeOperations.h"

#include "base/VTService.h"

#include "base/VTAlert.h"
#include "base/VTConfig.h"
#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "base/VTUrlOpener.h"
#include "service/VTHttpClient.h"
#include "service/VTJson.h"

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace {

const QString kNotificationIDKey = VTSettingKeys::kNotificationID;

struct Notice {
    QString title;
    QString content;
    std::optional<QString> url;
    qint64 id = 0;
    bool canCancel = false;
};

bool truthOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
    }
    return value.toBool();
}

qint64 integerValueOf(const QVariant& value) {
    if (const std::optional<qint64> n = VTJson::integerOf(value))
        return *n;
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().toLongLong();
    if (value.typeId() == QMetaType::Double)
        return static_cast<qint64>(value.toDouble());
    return 0;
}

// nullopt for every answer that ends the check silently: no answer, an error status, a body that is
// not a JSON object, "nomsg" true.
std::optional<Notice> noticeFromResponse(const VTHttpResponse& response) {
    if (!response.hasData || response.statusCode < 200 || response.statusCode >= 300)
        return std::nullopt;
    const std::optional<nlohmann::json> json = VTJson::parse(response.body);
    if (!json || !json->is_object())
        return std::nullopt;
    const QVariantMap answer = VTJson::toVariant(*json).toMap();
    if (truthOf(answer.value(QStringLiteral("nomsg"))))
        return std::nullopt;
    Notice notice;
    notice.title = VTJson::textOf(answer.value(QStringLiteral("title")));
    notice.content = VTJson::textOf(answer.value(QStringLiteral("content")));
    const QVariant url = answer.value(QStringLiteral("url"));
    if (url.typeId() == QMetaType::QString && !url.toString().isEmpty())
        notice.url = url.toString();
    notice.id = integerValueOf(answer.value(QStringLiteral("id")));
    notice.canCancel = truthOf(answer.value(QStringLiteral("can_cancel")));
    return notice;
}

void showNotice(const Notice& notice) {
    QStringList buttons{VTLocalized::text("SHOW_DETAIL")};
    if (!(notice.canCancel && notice.url))
        buttons.append(QStringLiteral("OK"));
    // Title and content are the server's text, shown as plain text (VTAlert never reads markup).
    const int pressed = VTAlert::run(VTAlert::Style::Informational, notice.title, notice.content, buttons);
    if (pressed == 0 && notice.url)
        VTUrlOpener::openURL(QUrl(*notice.url));
}

void handleNoticeResponse(const VTHttpResponse& response) {
    const std::optional<Notice> notice = noticeFromResponse(response);
    if (!notice)
        return;
    // Stored before anything shows: the notice counts as received even if the program quits while
    // the alert is open.
    VTSettings::shared().setValue(kNotificationIDKey, notice->id);
    VTService::performOnMainQueue([notice = *notice] { showNotice(notice); });
}

} // namespace

void VTService::showVTNotification() {
    const qint64 d = VTSettings::shared().integerForKey(kNotificationIDKey);
    const QString v = QStringLiteral(VANTLE_VERSION);
    const QString base = VTConfig::current().noticeBase + QStringLiteral("/notification");
    VTHttpRequest request;
    // v goes in unescaped, as the notice server expects it.
    request.url =
        QUrl(QStringLiteral("%1?f=%2&v=%3&d=%4").arg(base, QString::number(8), v, QString::number(d)));
    request.timeoutMs = 10000;
    VTHttpClient::shared().send(request, [](const VTHttpResponse& response) {
        performOnServiceQueue([response] { handleNoticeResponse(response); });
    });
}
