#pragma once
// An album answer of the music data host, read into what the album window's detail tab shows.
//
// The answer is untrusted: members of the wrong type are skipped, never trusted. The facts are
// keyed by their row label's localisation key ("DETAIL_ALBUM", ...); a later attribute of the same
// name replaces an earlier one; tracks keep the answer's order.

#include "base/VTExport.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <optional>

class VANTLE_EXPORT VTAlbumDetails {
public:
    // The row label keys in display order (nine rows).
    static const QList<const char*>& rowKeys();

    // The album request's address: base (scheme and host) + "/music/subject/" + aid + "?alt=json".
    static QUrl requestUrl(const QString& base, const QString& aid);

    // Reads a parsed answer. The rating row is filled whenever the answer has "gd:rating", with
    // rateFormat ("%1" average, "%2" number of raters).
    static VTAlbumDetails fromJson(const nlohmann::json& answer, const QString& rateFormat);

    // Row label key -> value; absent rows are missing.
    QMap<QString, QString> facts;
    QList<QString> tracks;
    std::optional<QString> summary;
};
