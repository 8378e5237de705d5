/*
 * Packs song texts into two shared buffers, Latin-1 and UTF-16, and finds them again by a start
 * position and a list of lengths per row. append() cuts, folds and files the texts,
 * sortByDateDescending() then orders the small rows without moving any text, and the readers work
 * on the result. A song lies wholly in one buffer, so its wide flag decides how it is read and
 * searched. Row arguments are not checked and must be below size().
 */
#include "gui/VTSongTable.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace {
// Lengths are kept in 16 bits; a text of 70,000 units counts as 65,535 instead of wrapping round
// to 4,464.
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
    // The smallest value doubles as "no date", which puts such songs last in a descending sort.
    row.date = song.date.value_or(std::numeric_limits<qint64>::min());
    const QStringView fields[] = {song.sid, song.ssid, song.title, song.artist, song.albumtitle};
    for (int f = 0; f < Search; ++f)
        row.length[f] = clipped(fields[f].size());
    // The search text: the three shown fields folded, apart.
    QString search;
    search.reserve(row.length[Title] + row.length[Artist] + row.length[Album] + 2);
    appendFolded(search, song.title.first(row.length[Title]));
    search.append(kSeparator);
    appendFolded(search, song.artist.first(row.length[Artist]));
    search.append(kSeparator);
    appendFolded(search, song.albumtitle.first(row.length[Album]));
    // The joined text is cut too: a title and an artist of 40,000 units each make 80,002 with the
    // separators, and what lies past 65,535 is not searched.
    row.length[Search] = clipped(search.size());
    const QStringView searchView = QStringView(search).first(row.length[Search]);

    auto latin = [](QStringView text) {
        for (const QChar c : text) {
            if (c.unicode() > 0xff)
                return false;
        }
        return true;
    };
    // Folding can leave Latin-1 or enter it, so both forms are checked: the micro sign U+00B5
    // folds to U+03BC, and the Kelvin sign U+212A folds to a plain k.
    row.wide = !latin(searchView);
    for (int f = 0; f < Search && !row.wide; ++f)
        row.wide = !latin(fields[f].first(row.length[f]));
    if (row.wide) {
        // Taken before appending, when the buffer's size is where this song begins. The fields
        // must follow in enum order with Search last, as offset() adds up lengths in that order.
        row.at = static_cast<quint32>(wide_.size());
        for (int f = 0; f < Search; ++f)
            wide_.append(fields[f].first(row.length[f]));
        wide_.append(searchView);
    } else {
        row.at = static_cast<quint32>(latin_.size());
        for (int f = 0; f < Search; ++f)
            latin_.append(fields[f].first(row.length[f]).toLatin1());
        latin_.append(searchView.toLatin1());
    }

    const QString picture = song.picture.first(clipped(song.picture.size())).toString();
    // A second song with the same cover address takes over the first one's index and adds no text.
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
    // Stable, so songs with equal dates keep the order in which they were appended.
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.date > b.date; });
    latin_.squeeze();
    wide_.squeeze();
    pictureText_.squeeze();
    rows_.shrink_to_fit();
    pictures_.shrink_to_fit();
    // Only append() needs the index. Songs added after this would no longer find the addresses
    // already stored.
    pictureIndex_ = {};
}

qsizetype VTSongTable::offset(const Row& row, Field field) const {
    qsizetype at = row.at;
    // With lengths Sid 4, Ssid 0 and Title 5, Artist starts at row.at + 9. Picture is not in these
    // buffers and must not be asked for here.
    for (int f = 0; f < field; ++f)
        at += row.length[f];
    return at;
}

QString VTSongTable::text(qsizetype row, Field field) const {
    const Row& r = rows_[static_cast<size_t>(row)];
    if (field == Picture) {
        const Span& span = pictures_[r.picture];
        return QStringView(pictureText_).sliced(span.at, span.length).toString();
    }
    const qsizetype at = offset(r, field);
    if (r.wide)
        return QStringView(wide_).sliced(at, r.length[field]).toString();
    return QString::fromLatin1(latin_.constData() + at, r.length[field]);
}

bool VTSongTable::hasSid(qsizetype row, QStringView sid) const {
    const Row& r = rows_[static_cast<size_t>(row)];
    // Sid is the first field, so it starts at row.at itself.
    if (r.wide)
        return QStringView(wide_).sliced(r.at, r.length[Sid]) == sid;
    return QLatin1StringView(latin_.constData() + r.at, r.length[Sid]) == sid;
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
    // An empty filter ignores within and gives the whole table.
    if (needle.isEmpty()) {
        rows.resize(size());
        for (qsizetype i = 0; i < size(); ++i)
            rows[i] = i;
        return rows;
    }
    // Latin-1 songs are searched byte by byte, and only for a Latin-1 needle (no other can match).
    bool latinNeedle = true;
    for (const QChar c : needle)
        latinNeedle = latinNeedle && c.unicode() <= 0xff;
    // A needle of the micro sign folds to U+03BC and so skips the Latin-1 songs; nothing is
    // missed, since a song holding that sign was stored wide.
    const QByteArray latinBytes = latinNeedle ? needle.toLatin1() : QByteArray();
    const std::string_view latin(latinBytes.constData(), static_cast<size_t>(latinBytes.size()));
    auto matches = [&](qsizetype i) {
        const Row& r = rows_[static_cast<size_t>(i)];
        const qsizetype at = offset(r, Search);
        if (r.wide)
            return QStringView(wide_).sliced(at, r.length[Search]).contains(needle);
        if (!latinNeedle)
            return false;
        return std::string_view(latin_.constData() + at, r.length[Search]).find(latin) !=
               std::string_view::npos;
    };
    if (within) {
        // Keeps the order of within, so narrowing a list in table order leaves it in table order.
        for (const qsizetype i : *within) {
            if (matches(i))
                rows.append(i);
        }
        return rows;
    }
    for (qsizetype i = 0; i < size(); ++i) {
        if (matches(i))
            rows.append(i);
    }
    return rows;
}

qsizetype VTSongTable::memoryBytes() const {
    // QString capacities count UTF-16 units, hence the doubling. The cover index, emptied by the
    // sort, is not included.
    return latin_.capacity() + wide_.capacity() * 2 + pictureText_.capacity() * 2 +
           static_cast<qsizetype>(rows_.capacity() * sizeof(Row)) +
           static_cast<qsizetype>(pictures_.capacity() * sizeof(Span));
}
