#include "gui/VTSongTable.h"

#include <algorithm>
#include <limits>

namespace {
quint16 clipped(qsizetype length) {
    return static_cast<quint16>(std::min<qsizetype>(length, std::numeric_limits<quint16>::max()));
}

// Folds unit by unit into out (no allocation of its own).
void appendFolded(QString& out, QStringView text) {
    for (const QChar c : text)
        out.append(c.toCaseFolded());
}

// Separates the fields of the search text, so a match never spans two of them.
constexpr QChar kSeparator(0x1f);
} // namespace

QString VTSongTable::folded(QStringView text) {
    QString out;
    out.reserve(text.size());
    appendFolded(out, text);
    return out;
}

void VTSongTable::append(const VTPlayRecordHandler::SongFields& song) {
    Row row{};
    row.date = song.date.value_or(std::numeric_limits<qint64>::min());
    row.at = static_cast<quint32>(text_.size());
    const QStringView fields[] = {song.sid, song.ssid, song.title, song.artist, song.albumtitle};
    for (int f = 0; f < Search; ++f) {
        const quint16 length = clipped(fields[f].size());
        row.length[f] = length;
        text_.append(fields[f].first(length));
    }
    const qsizetype searchStart = text_.size();
    appendFolded(text_, song.title.first(row.length[Title]));
    text_.append(kSeparator);
    appendFolded(text_, song.artist.first(row.length[Artist]));
    text_.append(kSeparator);
    appendFolded(text_, song.albumtitle.first(row.length[Album]));
    row.length[Search] = clipped(text_.size() - searchStart);
    text_.truncate(searchStart + row.length[Search]);

    const QString picture = song.picture.first(clipped(song.picture.size())).toString();
    const auto known = pictureIndex_.constFind(picture);
    if (known != pictureIndex_.cend()) {
        row.picture = *known;
    } else {
        row.picture = static_cast<quint32>(pictures_.size());
        pictures_.push_back(
            {static_cast<quint32>(pictureText_.size()), static_cast<quint32>(picture.size())});
        pictureText_.append(picture);
        pictureIndex_.insert(picture, row.picture);
    }
    rows_.push_back(row);
}

void VTSongTable::sortByDateDescending() {
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.date > b.date; });
    text_.squeeze();
    pictureText_.squeeze();
    rows_.shrink_to_fit();
    pictures_.shrink_to_fit();
    pictureIndex_ = {};
}

QStringView VTSongTable::text(qsizetype row, Field field) const {
    const Row& r = rows_[static_cast<size_t>(row)];
    if (field == Picture) {
        const Span& span = pictures_[r.picture];
        return QStringView(pictureText_).sliced(span.at, span.length);
    }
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

QList<qsizetype> VTSongTable::rowsMatching(const QString& text, const QList<qsizetype>* within) const {
    QList<qsizetype> rows;
    const QString needle = folded(text);
    if (needle.isEmpty()) {
        rows.resize(size());
        for (qsizetype i = 0; i < size(); ++i)
            rows[i] = i;
        return rows;
    }
    if (within) {
        for (const qsizetype i : *within) {
            if (this->text(i, Search).contains(needle))
                rows.append(i);
        }
        return rows;
    }
    for (qsizetype i = 0; i < size(); ++i) {
        if (this->text(i, Search).contains(needle))
            rows.append(i);
    }
    return rows;
}

qsizetype VTSongTable::memoryBytes() const {
    return text_.capacity() * 2 + pictureText_.capacity() * 2 +
           static_cast<qsizetype>(rows_.capacity() * sizeof(Row)) +
           static_cast<qsizetype>(pictures_.capacity() * sizeof(Span));
}
