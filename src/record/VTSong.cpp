/*
 * Gives a song its map form and its comparison, both of which keep an absent attribute apart from
 * an empty text.
 */
#include "record/VTSong.h"

namespace {
void putText(QVariantMap& map, const char* key, const QString& value) {
    // Tests isNull(), not isEmpty(): an empty title is stored under its key, a null one leaves the
    // key out.
    if (!value.isNull())
        map.insert(QLatin1String(key), value);
}
} // namespace

QVariantMap VTSong::toVariantMap() const {
    QVariantMap map;
    putText(map, "sid", sid);
    putText(map, "ssid", ssid);
    putText(map, "aid", aid);
    putText(map, "title", title);
    putText(map, "albumtitle", albumtitle);
    putText(map, "artist", artist);
    putText(map, "picture", picture);
    putText(map, "url", url);
    if (rating_avg)
        map.insert(QStringLiteral("rating_avg"), *rating_avg);
    if (date.isValid())
        map.insert(QStringLiteral("date"), date);
    return map;
}

bool VTSong::operator==(const VTSong& other) const {
    // QString's == treats null and empty alike; absence is part of an entry's state.
    auto same = [](const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; };
    // Two absent ratings are equal, but a NaN rating makes a song differ even from its own copy.
    return same(sid, other.sid) && same(ssid, other.ssid) && same(aid, other.aid) &&
           same(title, other.title) && same(albumtitle, other.albumtitle) && same(artist, other.artist) &&
           same(picture, other.picture) && same(url, other.url) && rating_avg == other.rating_avg &&
           date == other.date;
}
