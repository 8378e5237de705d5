#pragma once
// The record browser's compact copy of the play record: what a grid item shows and plays, most
// recently played first, with a case-folded search text per song for the filter.
//
// All texts live in one buffer, one byte a character for a song whose texts are all Latin-1 (and
// two otherwise), cover addresses once each (the songs of an album share one), and each song is a
// small fixed row: a record of 100 000 songs takes a few tens of megabytes instead of one
// allocation per text. Built on any thread, then handed to the main thread; it never
// changes after it was built.

#include "record/VTPlayRecordHandler.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

class VTSongTable {
public:
    enum Field { Sid, Ssid, Title, Artist, Album, Search, Picture };

    // Adds one song (any order); texts longer than 65 535 units are cut.
    void append(const VTPlayRecordHandler::SongFields& song);
    // Orders the songs by date, newest first; songs without a date come last. Call once, after the
    // last append.
    void sortByDateDescending();

    qsizetype size() const { return static_cast<qsizetype>(rows_.size()); }
    QString text(qsizetype row, Field field) const;
    // Whether the song's texts are text(row, Sid) == sid, without making a QString.
    bool hasSid(qsizetype row, QStringView sid) const;
    QDateTime date(qsizetype row) const;

    // The rows whose title, artist or album holds text (case-insensitive), in table order; every
    // row for an empty text. Given within, only those rows are looked at (a longer filter text
    // narrows the last answer).
    QList<qsizetype> rowsMatching(const QString& text, const QList<qsizetype>* within = nullptr) const;

    // The bytes the table holds (texts, rows, cover addresses).
    qsizetype memoryBytes() const;

    // The filter's folding of a text (what Search holds and what rowsMatching compares).
    static QString folded(QStringView text);

private:
    static constexpr int kStored = Search + 1; // fields kept in latin_ or wide_, in enum order
    struct Row {
        qint64 date;     // ms since the epoch, UTC; INT64_MIN without a date
        quint32 at;      // first unit of the row's texts in latin_ or wide_
        quint32 picture; // index into pictures_
        quint16 length[kStored];
        bool wide; // texts in wide_ (UTF-16) rather than latin_
    };
    qsizetype offset(const Row& row, Field field) const;
    struct Span {
        quint32 at;
        quint32 length;
    };
    std::vector<Row> rows_;
    QByteArray latin_;
    QString wide_;
    // Cover addresses, each once.
    QString pictureText_;
    std::vector<Span> pictures_;
    QHash<QString, quint32> pictureIndex_; // while building only
};
