#include "gui/VTSongTable.h"

#include "record/VTSong.h"

#include <algorithm>
#include <limits>

namespace {
quint16 clipped(qsizetype length) {
    return static_cast<quint16>(std::min<qsizetype>(length, std::numeric_limits<quint16>::max()));
}
} // namespace

QString VTSongTable::folded(QStringView text) {
    return text.toString().toCaseFolded();
}

void VTSongTable::append(const VTSong& song) {
    Row row{};
    row.date = song.date.isValid() ? song.date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    row.at = static_cast<quint32>(text_.size());
    const QString* fields[] = {&song.sid,    &song.ssid,       &song.title,
                               &song.artist, &song.albumtitle, &song.picture};
    for (int f = 0; f < Search; ++f) {
        const quint16 length = clipped(fields[f]->size());
        row.length[f] = length;
        text_.append(QStringView(*fields[f]).first(length));
    }
    // One search text: the three shown fields, apart, so a match never spans two of them.
    const QString search =
        folded(song.title) + QChar(0x1f) + folded(song.artist) + QChar(0x1f) + folded(song.albumtitle);
    row.length[Search] = clipped(search.size());
    text_.append(QStringView(search).first(row.length[Search]));
    rows_.push_back(row);
}

void VTSongTable::sortByDateDescending() {
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.date > b.date; });
    text_.squeeze();
    rows_.shrink_to_fit();
}

QStringView VTSongTable::text(qsizetype row, Field field) const {
    const Row& r = rows_[static_cast<size_t>(row)];
    qsizetype at = r.at;
    for (int f = 0; f < field; ++f)
        at += r.length[f];
    return QStringView(text_).sliced(at, r.length[field]);
}

QDateTime VTSongTable::date(qsizetype row) const {
    const qint64 ms = rows_[static_cast<size_t>(row)].date;
    if (ms == std::numeric_limits<qint64>::min())
        return {};
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

qsizetype VTSongTable::rowOfSid(QStringView sid) const {
    for (qsizetype i = 0; i < size(); ++i) {
        if (text(i, Sid) == sid)
            return i;
    }
    return -1;
}

QList<qsizetype> VTSongTable::rowsMatching(const QString& text) const {
    QList<qsizetype> rows;
    const QString needle = folded(text);
    if (needle.isEmpty()) {
        rows.resize(size());
        for (qsizetype i = 0; i < size(); ++i)
            rows[i] = i;
        return rows;
    }
    for (qsizetype i = 0; i < size(); ++i) {
        if (this->text(i, Search).contains(needle))
            rows.append(i);
    }
    return rows;
}
