#pragma once
// The channel catalogue: public and suggested channel groups, cached in "channels.plist" in the
// data folder and refreshed from the program's catalogue server at most every three days.
//
// A catalogue is a map with "public", "en_public" and "suggest" (lists of groups: "cate" text and
// "channels", a list of records with "id" and "name") and "timestamp" (seconds since
// 2001-01-01 00:00:00 UTC when it was fetched). The cache is an XML property list written
// atomically; the default catalogue ships as a resource. A fetched catalogue is used only when it
// can be cached, so a catalogue in use always has a file behind it.
//
// Class operations only; each may be called from any thread. load() blocks for up to
// kRefreshTimeoutMs when a refresh is due.

#include "base/VTExport.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class VANTLE_EXPORT VTChannelCatalogue {
public:
    VTChannelCatalogue() = delete;

    static constexpr double kRefreshInterval = 259200.0; // three days, in seconds
    static constexpr int kRefreshTimeoutMs = 3000;
    static inline const QString kCacheFileName = QStringLiteral("channels.plist");
    static inline const QString kDefaultCataloguePath = QStringLiteral(":/data/channels.plist");

    // <catalogueBase>/channels/
    static QString CHANNEL_CATALOGUE_URL();

    // Seconds since 2001-01-01 00:00:00 UTC.
    static double secondsSinceReferenceDate();

    // The catalogue to use at `now` (seconds since 2001-01-01): the cache file, else the default
    // catalogue; refreshed from the server first when older than kRefreshInterval.
    static QVariantMap load(double now);

    // The key of the public list to show: the localised text of "LOCALIZED_PUBLIC_LIST_NAME" when
    // the catalogue has it, else "public". nullopt when the catalogue has neither list.
    static std::optional<QVariantList> publicListOf(const QVariantMap& catalogue);
    static std::optional<QVariantList> suggestListOf(const QVariantMap& catalogue);

private:
    static std::optional<QVariantMap> readCatalogue(const QString& path);
};
