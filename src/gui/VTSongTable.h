#pragma once
// The record browser's compact copy of the play record: what a grid item shows and plays, most
// recently played first, with a case-folded search text per song for the filter.
//
// All texts live in one buffer and each song is a small fixed row, so a record of 100 000 songs
// takes a few megabytes instead of one allocation per text. Built on any thread, then moved to the
// main thread; it never changes after it was built.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

struct VTSong;

class VTSongTable {
public:
    enum Field { Sid, Ssid, Title, Artist, Album, Picture, Search, FieldCount };

    // Adds one song (any order); texts longer than 65 535 units are cut.
    void append(const VTSong& song);
    // Orders the songs by date, newest first; songs without a date come last. Call once, after the
    // last append.
    void sortByDateDescending();

    qsizetype size() const { return static_cast<qsizetype>(rows_.size()); }
    QStringView text(qsizetype row, Field field) const;
    QDateTime date(qsizetype row) const;
    // The row of sid, or -1.
    qsizetype rowOfSid(QStringView sid) const;

    // The rows whose title, artist or album holds text (case-insensitive), in table order; every
    // row for an empty text.
    QList<qsizetype> rowsMatching(const QString& text) const;

    // The filter's folding of a text (what Search holds and what rowsMatching compares).
    static QString folded(QStringView text);

private:
    struct Row {
        qint64 date; // ms since the epoch, UTC; INT64_MIN without a date
        quint32 at;  // first unit of the row's texts in text_
        quint16 length[FieldCount];
    };
    std::vector<Row> rows_;
    QString text_;
};
