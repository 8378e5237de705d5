// Links of the "vantle" scheme: each names one thing to play and becomes a "playspecial" request.

#include "links/VTLinkOperations.h"

#include "base/VTService.h"

#include "base/VTAlert.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTNotificationBus.h"

#include <QStringDecoder>
#include <QStringList>
#include <QVariantMap>

#include <climits>
#include <optional>

namespace {

const QString kSongPrefix = QStringLiteral("vantle://song?key=");
const QString kAlbumPrefix = QStringLiteral("vantle://album?key=");
const QString kMusicianPrefix = QStringLiteral("vantle://musician?key=");
const QString kSoundtrackPrefix = QStringLiteral("vantle://soundtrack?key=");
const QString kChannelPrefix = QStringLiteral("vantle://channel?key=");

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Replaces every %XX escape with its byte and reads the result as UTF-8. A "%" without two hex
// digits, or bytes that are not UTF-8, give nullopt (QUrl::fromPercentEncoding would pass both).
std::optional<QString> percentDecodedUtf8(const QString& text) {
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        if (i + 2 >= raw.size())
            return std::nullopt;
        const int high = hexValue(raw[i + 1]);
        const int low = hexValue(raw[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// The integer a text begins with, read like strtol: leading white space, an optional sign, decimal
// digits; 0 when there are none. Saturates at the limits of int.
int leadingInteger(const QString& text) {
    qsizetype i = 0;
    const auto isSpace = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
    };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Ids from a link end up in requests that carry the user's cookies: they must be the service's
// ids, never query syntax. Album, musician and soundtrack ids are decimal digits (the empty key
// is kept: it names nothing and splices nothing).
bool isDigits(const QString& text, qsizetype maxLength = 20) {
    if (text.size() > maxLength)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// A song's ssid: four characters of the service's id alphabet (ASCII letters and digits).
bool isSsid(const QString& text) {
    if (text.size() != 4)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

std::optional<QVariantMap> channelRequest(const QString& key) {
    const std::optional<QString> decoded = percentDecodedUtf8(key);
    if (!decoded)
        return std::nullopt;
    const QStringList parts = decoded->split(QLatin1Char('|'));
    if (parts.size() != 2)
        return std::nullopt;
    const int cid = leadingInteger(parts[0]);
    if (cid < 1 || parts[1].isEmpty())
        return std::nullopt;
    return QVariantMap{{QStringLiteral("type"), QStringLiteral("channel")},
                       {QStringLiteral("cid"), cid},
                       {QStringLiteral("title"), parts[1]}};
}

std::optional<QVariantMap> requestForLink(const QString& link) {
    const QString* prefixes[] = {&kSongPrefix, &kAlbumPrefix, &kMusicianPrefix, &kSoundtrackPrefix,
                                 &kChannelPrefix};
    for (const QString* prefix : prefixes) {
        if (!link.startsWith(*prefix, Qt::CaseSensitive))
            continue;
        // Every occurrence of the prefix goes, not only the leading one.
        const QString key = QString(link).remove(*prefix, Qt::CaseSensitive);
        if (prefix == &kSongPrefix) {
            const std::optional<QString> start = VTService::cleanStartAttribute(key);
            if (!start)
                return std::nullopt;
            return QVariantMap{{QStringLiteral("type"), QStringLiteral("song")},
                               {QStringLiteral("start"), *start}};
        }
        if (prefix == &kChannelPrefix)
            return channelRequest(key);
        if (!isDigits(key))
            return std::nullopt;
        if (prefix == &kAlbumPrefix)
            return QVariantMap{{QStringLiteral("type"), QStringLiteral("album")},
                               {QStringLiteral("aid"), key}};
        if (prefix == &kMusicianPrefix)
            return QVariantMap{{QStringLiteral("type"), QStringLiteral("musician")},
                               {QStringLiteral("musician_id"), key}};
        if (prefix == &kSoundtrackPrefix)
            return QVariantMap{{QStringLiteral("type"), QStringLiteral("soundtrack")},
                               {QStringLiteral("soundtrack_id"), key}};
    }
    return std::nullopt;
}

} // namespace

bool VTService::openVantleLink(const QString& link) {
    const std::optional<QVariantMap> request = requestForLink(link);
    if (!request) {
        // VTAlert carries the alert to the main thread and holds this caller until it is dismissed.
        VTAlert::run(VTAlert::Style::Critical, VTLocalized::text("OPEN_URL_FAILED"),
                     VTLocalized::text("OPEN_URL_FAILED_DETAIL"), {QStringLiteral("OK")});
        return false;
    }
    VTNotificationBus::shared().post(kPlaySpecialNotification, nullptr, *request);
    return true;
}

std::optional<QString> VTService::cleanStartAttribute(const QString& start) {
    VTErrorLog::logStateWith(QStringLiteral("VTService"), QStringLiteral("cleanStartAttribute"),
                             QStringLiteral("clean start = %1").arg(start));
    const QStringList parts = start.split(QLatin1Char('g'));
    if (parts.size() >= 2 && isDigits(parts[0]) && isSsid(parts[1]))
        return parts[0] + QLatin1Char('g') + parts[1] + QLatin1Char('g');
    return std::nullopt;
}
