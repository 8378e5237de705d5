#pragma once
// A "playspecial" request (posted by links and the album window), read from its user info.
//
// The user info holds "type" and, by type: song "start"; album "aid" (and, from the album window,
// what special mode shows: "title" and the rest); musician "musician_id"; soundtrack
// "soundtrack_id"; channel "cid" and "title". A request of another type, or with a value missing
// or of the wrong kind, is none: the controller ignores it.

#include "base/VTExport.h"

#include <QString>
#include <QVariantMap>

#include <optional>

struct VANTLE_EXPORT VTPlaySpecialRequest {
    enum class Kind { Song, Album, Musician, Soundtrack, Channel };

    Kind kind = Kind::Song;
    // The start value (song), album id, musician id or soundtrack id; empty for a channel.
    QString id;
    // Channel: its id and title.
    int cid = 0;
    QString title;
    // Album from the album window: the dictionary special mode shows; none from a link.
    std::optional<QVariantMap> special;

    static std::optional<VTPlaySpecialRequest> fromUserInfo(const QVariantMap& userInfo);
};
