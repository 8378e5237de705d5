#pragma once
// One listen as the queue keeps it and the services receive it.

#include <QString>
#include <QtGlobal>

struct VTListen {
    qint64 id = 0;         // the queue's row, in the order the listens were heard
    qint64 listenedAt = 0; // when the song started, seconds since 1970 (UTC)
    QString artist;
    QString track;
    QString release;   // the album title; may be empty
    QString originUrl; // the song's album page; may be empty
    qint64 durationMs = 0;

    bool operator==(const VTListen&) const = default;
};
