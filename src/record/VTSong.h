#pragma once
// One entry of the play record's entity "Song": a distinct song id and what was known of the song
// when it last started.
//
// Any attribute may be absent (a song record that lacked the key): a null QString, no rating or an
// invalid date. An empty text is a value.

#include "base/VTExport.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

struct VANTLE_EXPORT VTSong {
    QString sid;
    QString ssid;
    QString aid;
    QString title;
    QString albumtitle;
    QString artist;
    QString picture;
    QString url;
    std::optional<double> rating_avg;
    QDateTime date; // UTC

    // The attributes by name (the keys of a play record file element): texts as QString, date as
    // QDateTime, rating_avg as double. Absent attributes are left out.
    QVariantMap toVariantMap() const;

    bool operator==(const VTSong& other) const;
};

// Its members (implicitly shared Qt values and a plain optional) may be moved in memory as bytes, so
// lists of songs grow by reallocation.
Q_DECLARE_TYPEINFO(VTSong, Q_RELOCATABLE_TYPE);
