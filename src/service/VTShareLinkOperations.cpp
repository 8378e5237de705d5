/*
 * Turns a share dictionary into a sealed GET request, sends it through the shared HTTP client and
 * reduces the answer to a link or none. shareLinkRequest seals the form and builds the address;
 * when sealing yields nothing, no request is sent. Both outcomes reach the callback through the
 * service queue, while linkFrom runs before that, in the client's completion.
 */
#include "service/VTShareLinkOperations.h"

#include "base/VTConfig.h"
#include "base/VTErrorLog.h"
#include "base/VTService.h"
#include "service/VTHttpClient.h"
#include "service/VTShareSeal.h"

#include <QUrl>

#include <mutex>

namespace {
// The body up to its first zero byte, when it is an http(s) address of printable ASCII.
std::optional<QString> linkFrom(const VTHttpResponse& response) {
    if (!response.hasData || response.statusCode != 200)
        return std::nullopt;
    QByteArray body = response.body;
    // The size limit below applies to what is left after this cut and the trim: a 3000-byte body
    // with a zero byte at index 40 can still pass.
    if (const qsizetype zero = body.indexOf('\0'); zero >= 0)
        body.truncate(zero);
    body = body.trimmed();
    if (body.isEmpty() || body.size() > VTService::kShareLinkMaxBytes)
        return std::nullopt;
    // Blanks inside the text are refused here, since trimming removed only the outer ones; pure
    // ASCII also makes the Latin-1 conversions exact.
    for (const char c : body)
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f)
            return std::nullopt;
    const QUrl url(QString::fromLatin1(body), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return std::nullopt;
    // Returns the text as the server spelled it, not QUrl's normalised form.
    return QString::fromLatin1(body);
}

// The first matching entry wins; a missing key gives an empty text, so the query then carries an
// empty sid.
QString valueOf(const VTParams& dict, const QString& key) {
    for (const auto& [k, v] : dict)
        if (k == key)
            return v.toString();
    return {};
}
} // namespace

std::optional<VTHttpRequest> VTService::shareLinkRequest(const VTParams& dict) {
    const VTConfig& config = VTConfig::current();
    const std::optional<QByteArray> sealed =
        VTShareSeal::seal(VTShareSeal::sealedForm(dict).toUtf8(), config.shareKey, config.shareIV);
    if (!sealed)
        return std::nullopt;
    VTHttpRequest request;
    request.url = QUrl(config.shareBase + QStringLiteral("/?") +
                           VTShareSeal::query(*sealed, valueOf(dict, QStringLiteral("s"))),
                       QUrl::StrictMode);
    // deadlineMs stays 0, so the client's overall deadline becomes three times this value, 6000
    // ms.
    request.timeoutMs = kShareLinkTimeoutMs;
    return request;
}

void VTService::shareLinkWithDictionary(const VTParams& dict,
                                        std::function<void(const std::optional<QString>& link)> callback) {
    const std::optional<VTHttpRequest> request = shareLinkRequest(dict);
    if (!request) {
        static std::once_flag logged;
        std::call_once(logged, [] {
            VTErrorLog::logStateWith(QStringLiteral("VTService"), QStringLiteral("shareLinkWithDictionary"),
                                     QStringLiteral("short links are off: no usable share key and IV are "
                                                    "configured; shares carry the album page"));
        });
        performOnServiceQueue([callback = std::move(callback)] { callback(std::nullopt); });
        return;
    }
    VTHttpClient::shared().send(*request, [callback = std::move(callback)](const VTHttpResponse& response) {
        performOnServiceQueue([callback, link = linkFrom(response)] { callback(link); });
    });
}
