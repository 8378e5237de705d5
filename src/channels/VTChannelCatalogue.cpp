/*
 * Supplies the channel catalogue as a map, from the cache file, the built-in file or the server.
 * load() takes the first local copy it can read and returns it while its timestamp is recent
 * enough. Otherwise it asks the server, blocking the calling thread, and a complete reply becomes
 * the new cache and the result. When a step fails it falls back to the local copy, at worst an
 * empty map. publicListOf and suggestListOf then pick the lists out of such a map.
 */
#include "channels/VTChannelCatalogue.h"

#include "base/VTConfig.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTPropertyList.h"
#include "base/VTService.h"
#include "service/VTHttpClient.h"
#include "service/VTJson.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

namespace {
const QString kPublicKey = QStringLiteral("public");
const QString kEnglishPublicKey = QStringLiteral("en_public");
const QString kSuggestKey = QStringLiteral("suggest");
const QString kTimestampKey = QStringLiteral("timestamp");
// A catalogue is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxCatalogueBytes = 16LL * 1024 * 1024;

// JSON nulls have no property-list form; they carry nothing a menu uses, so they are left out.
QVariant propertyListSafe(const QVariant& value) {
    // Works through nested maps and lists: {"a": null, "b": [1, null, 2]} becomes {"b": [1, 2]}.
    // Elements after a dropped null move up, so list positions may differ from the server's. An
    // emptied map or list is still a valid value and stays.
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            const QVariant element = propertyListSafe(it.value());
            if (element.isValid())
                map.insert(it.key(), element);
        }
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& element : value.toList()) {
            const QVariant safe = propertyListSafe(element);
            if (safe.isValid())
                list.append(safe);
        }
        return list;
    }
    case QMetaType::Nullptr:
    case QMetaType::UnknownType:
        return {};
    default:
        return value;
    }
}

// Used on server replies, where an empty list counts as missing; listOf accepts an empty list.
std::optional<QVariantList> nonEmptyList(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QVariantList || value.toList().isEmpty())
        return std::nullopt;
    return value.toList();
}

std::optional<QVariantList> listOf(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

// A missing or non-numeric timestamp reads 0, the reference date itself, which makes the
// catalogue's age equal to the current time value in load().
double timestampOf(const QVariantMap& catalogue) {
    const QVariant value = catalogue.value(kTimestampKey);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return 0.0;
    }
}

// The catalogue fetched from the server, or nullopt when it is unusable.
std::optional<QVariantMap> fetchCatalogue() {
    VTHttpRequest request;
    request.url = QUrl(VTChannelCatalogue::CHANNEL_CATALOGUE_URL());
    request.timeoutMs = VTChannelCatalogue::kRefreshTimeoutMs;
    request.maxBodyBytes = VTHttpRequest::kJsonAnswerBytes;
    const VTHttpResponse response = VTHttpClient::shared().sendBlocking(request);
    // An answer outside 200 to 299 is dropped even when it has a body, so an error page is not
    // parsed as a catalogue.
    if (!response.hasData || response.statusCode < 200 || response.statusCode > 299)
        return std::nullopt;
    const auto json = VTJson::parseAnswer(response.body, QStringLiteral("channel catalogue"));
    if (!json || !json->is_object())
        return std::nullopt;
    return propertyListSafe(VTJson::toVariant(*json)).toMap();
}
} // namespace

QString VTChannelCatalogue::CHANNEL_CATALOGUE_URL() {
    return VTConfig::current().catalogueBase + QStringLiteral("/channels/");
}

// Counts from the start of 2001 in UTC, with fractions: midnight UTC on 2 January 2001 gives
// 86400.0. The time passed to load() must use this same origin, because it is compared with the
// stored timestamp and saved as the next one.
double VTChannelCatalogue::secondsSinceReferenceDate() {
    static const qint64 referenceMs =
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch() - referenceMs) / 1000.0;
}

std::optional<QVariantMap> VTChannelCatalogue::readCatalogue(const QString& path) {
    QFile file(path);
    // The size is checked before readAll, so an oversized file is not loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCatalogueBytes)
        return std::nullopt;
    const auto value = VTPropertyList::fromData(file.readAll());
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

QVariantMap VTChannelCatalogue::load(double now) {
    const std::optional<QString> folder = VTService::pathToDataFileFolder();
    const QString cachePath = folder ? *folder + QLatin1Char('/') + kCacheFileName : QString();

    std::optional<QVariantMap> catalogue;
    if (folder) {
        catalogue = readCatalogue(cachePath);
        // A cache that cannot be read is moved aside, once: every later start then reads the
        // built-in catalogue at once, and the next refresh writes a sound cache.
        if (!catalogue && QFileInfo::exists(cachePath)) {
            const QString aside = cachePath + QStringLiteral(".unreadable");
            // QFile::rename does not overwrite, so an earlier aside copy has to go first; one such
            // copy is kept at most.
            QFile::remove(aside);
            const bool moved = QFile::rename(cachePath, aside);
            VTErrorLog::logErrorWith(
                QStringLiteral("VTChannelCatalogue"), QStringLiteral("load"),
                moved ? QStringLiteral("the channel cache cannot be read; moved to %1").arg(aside)
                      : QStringLiteral("the channel cache cannot be read"));
        }
    }
    // Reached when there is no data folder, no cache yet, or a cache that could not be read.
    if (!catalogue)
        catalogue = readCatalogue(kDefaultCataloguePath);
    if (!catalogue)
        catalogue = QVariantMap();

    if (now - timestampOf(*catalogue) <= kRefreshInterval)
        return *catalogue;

    const std::optional<QVariantMap> reply = fetchCatalogue();
    if (!reply || !folder)
        return *catalogue;
    const auto publicList = nonEmptyList(*reply, kPublicKey);
    const auto englishList = nonEmptyList(*reply, kEnglishPublicKey);
    const auto suggestList = nonEmptyList(*reply, kSuggestKey);
    // A partial catalogue is not cached; the old timestamp makes the next load try again.
    if (!publicList || !englishList || !suggestList)
        return *catalogue;

    // Built from the three checked lists alone, so other keys of the reply are dropped. The
    // timestamp is the caller's time and not the server's, which keeps the age test on one clock.
    QVariantMap fresh;
    fresh.insert(kPublicKey, *publicList);
    fresh.insert(kEnglishPublicKey, *englishList);
    fresh.insert(kSuggestKey, *suggestList);
    fresh.insert(kTimestampKey, now);
    QString error;
    // When the write fails, the older catalogue is returned although the fresh one is at hand. Its
    // old timestamp makes the next load ask the server again.
    if (!VTPropertyList::writeXmlFile(cachePath, fresh, &error)) {
        VTErrorLog::logErrorWith(QStringLiteral("VTChannelCatalogue"), QStringLiteral("load"), error);
        return *catalogue;
    }
    return fresh;
}

// Looks under the key named by the localized text first and falls back to "public" when that key
// is absent or holds no list. An empty list under the localized key is returned as it is, without
// the fallback.
std::optional<QVariantList> VTChannelCatalogue::publicListOf(const QVariantMap& catalogue) {
    const QString key = VTLocalized::text("LOCALIZED_PUBLIC_LIST_NAME");
    if (catalogue.contains(key))
        if (auto list = listOf(catalogue, key))
            return list;
    return listOf(catalogue, kPublicKey);
}

// nullopt means the key is missing or holds something other than a list; an empty list is returned
// as a list.
std::optional<QVariantList> VTChannelCatalogue::suggestListOf(const QVariantMap& catalogue) {
    return listOf(catalogue, kSuggestKey);
}
