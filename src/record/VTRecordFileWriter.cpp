#include "record/VTRecordFileWriter.h"

#include "base/VTPropertyListWriter.h"
#include "record/VTSong.h"
#include "record/VTSqliteStatement.h"

#include <QByteArray>

#include <algorithm>
#include <array>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n"
                           "<array>\n";
constexpr char kArrayOpen[] = "<array>\n";

// What goes around an entry and its values (one level of the array, two inside a dictionary).
constexpr char kDictOpen[] = "\t<dict>\n";
constexpr char kDictClose[] = "\t</dict>\n";
constexpr char kDictEmpty[] = "\t<dict/>\n";
constexpr char kStringClose[] = "</string>\n";
#define VT_TEXT_KEY(name) "\t\t<key>" name "</key>\n\t\t<string>"
constexpr char kAid[] = VT_TEXT_KEY("aid");
constexpr char kAlbumtitle[] = VT_TEXT_KEY("albumtitle");
constexpr char kArtist[] = VT_TEXT_KEY("artist");
constexpr char kPicture[] = VT_TEXT_KEY("picture");
constexpr char kSid[] = VT_TEXT_KEY("sid");
constexpr char kSsid[] = VT_TEXT_KEY("ssid");
constexpr char kTitle[] = VT_TEXT_KEY("title");
constexpr char kUrl[] = VT_TEXT_KEY("url");
#undef VT_TEXT_KEY
constexpr char kDateOpen[] = "\t\t<key>date</key>\n\t\t<date>";
constexpr char kDateClose[] = "Z</date>\n";
constexpr char kRealOpen[] = "\t\t<key>rating_avg</key>\n\t\t<real>";
constexpr char kRealClose[] = "</real>\n";

// Room for the markup of one entry with all ten attributes and the longest date and number.
constexpr qsizetype kEntryMarkup = 512;
// An escaped text takes at most five bytes per byte of UTF-8 ("&amp;", "&#13;") and per UTF-16
// unit alike, and the copy of plain runs may store up to 16 bytes past its end.
constexpr qsizetype kEscapedPerUnit = 5;
constexpr qsizetype kEscapeSlack = 16;

// Blocks in flight at most: the reading waits for the formatting and the formatting for the disk
// rather than filling memory.
constexpr qsizetype kBatchBytes = qsizetype(512) << 10;
constexpr qsizetype kChunkBytes = qsizetype(1) << 20;
constexpr int kBlocks = 4;
// A copied row: a tag, eight lengths (-1: NULL) with their texts, and two numbers with a flag each.
constexpr qsizetype kRowMarkup = 1 + 8 * 4 + 2 * 9;
constexpr char kRowTag = 'r';
constexpr char kSongTag = 's';
// How much written data may wait in the page cache before its write-back is started: the disk
// then works while later entries are formatted, and the final sync has less left to wait for.
constexpr qint64 kWriteBackStep = qint64(8) << 20;

// The milliseconds of 0001-01-01T00:00:00Z and of the last millisecond of 9999, the dates an XML
// property list date element can hold.
constexpr qint64 kFirstDateMs = -62135596800000;
constexpr qint64 kLastDateMs = 253402300799999;

template <size_t N> inline char* put(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

inline char* putTwoDigits(char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

// Printable ASCII other than &, < and >: copied as it is.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[static_cast<size_t>(c)] = c != '&' && c != '<' && c != '>';
    return plain;
}();

// Copies the run of plain bytes at s to out; out must have room for 16 bytes more than the run.
inline void copyPlainRun(char*& out, const unsigned char*& s, const unsigned char* end) {
#if defined(__SSE2__)
    // As signed bytes, controls and all of non-ASCII compare below the space.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    while (end - s >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, amp)),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)));
        if (const int mask = _mm_movemask_epi8(special)) {
            const int plain = __builtin_ctz(static_cast<unsigned>(mask));
            s += plain;
            out += plain;
            return;
        }
        s += 16;
        out += 16;
    }
#endif
    while (s < end && kPlain[*s])
        *out++ = static_cast<char>(*s++);
}

inline bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Escapes the UTF-8 text [s, end) into out as VTPropertyListWriter::appendEscaped writes the same
// text; nullptr when the text is not well-formed UTF-8, or starts with a byte order mark (which
// decoding drops), since then only its decoding tells what the characters are.
char* escapeUtf8(char* out, const unsigned char* s, const unsigned char* const end) {
    if (end - s >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return nullptr;
    for (;;) {
        copyPlainRun(out, s, end);
        if (s == end)
            return out;
        const unsigned char c = *s;
        if (c < 0x80) {
            ++s;
            switch (c) {
            case '\t':
            case '\n':
                *out++ = static_cast<char>(c);
                break;
            case '\r': // a raw CR would be read back as a line feed
                out = put(out, "&#13;");
                break;
            case '&':
                out = put(out, "&amp;");
                break;
            case '<':
                out = put(out, "&lt;");
                break;
            case '>':
                out = put(out, "&gt;");
                break;
            default: // controls XML 1.0 cannot hold
                out = put(out, "\xEF\xBF\xBD");
                break;
            }
            continue;
        }
        // The well-formed sequences: no overlong forms, no surrogates, nothing past U+10FFFF.
        const qsizetype left = end - s;
        qsizetype length = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = left >= 2 && isContinuation(s[1]) ? 2 : 0;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (left >= 3 && isContinuation(s[1]) && isContinuation(s[2]) && (c != 0xE0 || s[1] >= 0xA0) &&
                (c != 0xED || s[1] <= 0x9F))
                length = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (left >= 4 && isContinuation(s[1]) && isContinuation(s[2]) && isContinuation(s[3]) &&
                (c != 0xF0 || s[1] >= 0x90) && (c != 0xF4 || s[1] <= 0x8F))
                length = 4;
        }
        if (length == 0)
            return nullptr;
        if (length == 3 && c == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF)) {
            out = put(out, "\xEF\xBF\xBD"); // U+FFFE and U+FFFF are not characters of XML 1.0
        } else {
            std::memcpy(out, s, static_cast<size_t>(length));
            out += length;
        }
        s += length;
    }
}

constexpr qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

VTRecordFileWriter::VTRecordFileWriter(const QString& path) : file_(path) {}

VTRecordFileWriter::~VTRecordFileWriter() {
    cancel();
}

bool VTRecordFileWriter::open() {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error_ = file_.errorString();
        failed_ = true;
        return false;
    }
    opened_ = true;
    batch_.capacity = kBatchBytes;
    batch_.bytes = std::make_unique<char[]>(static_cast<size_t>(batch_.capacity));
    batchAt_ = batch_.bytes.get();
    batches_.blocks = 1;
    output_.capacity = kChunkBytes;
    output_.bytes = std::make_unique<char[]>(static_cast<size_t>(output_.capacity));
    at_ = put(output_.bytes.get(), kHeader);
    chunks_.blocks = 1;
    formatter_ = std::thread([this] { formatBatches(); });
    writer_ = std::thread([this] { writeChunks(); });
    return true;
}

bool VTRecordFileWriter::handOver(Queue& to, Block& present, qsizetype capacity, qsizetype limit) {
    Block next;
    {
        std::unique_lock lock(mutex_);
        to.full.push_back(std::move(present));
        changed_.notify_all();
        changed_.wait(lock, [&] { return failed_ || !to.spent.empty() || to.blocks < limit; });
        if (failed_)
            return false;
        if (!to.spent.empty()) {
            next = std::move(to.spent.back());
            to.spent.pop_back();
        } else {
            ++to.blocks;
        }
    }
    if (next.capacity < capacity) {
        next.capacity = capacity;
        next.bytes = std::make_unique<char[]>(static_cast<size_t>(capacity));
    }
    next.length = 0;
    next.songs.clear();
    present = std::move(next);
    return true;
}

bool VTRecordFileWriter::reserveBatch(qsizetype bytes) {
    if (!batch_.bytes)
        return false;
    if (batch_.bytes.get() + batch_.capacity - batchAt_ >= bytes)
        return true;
    batch_.length = batchAt_ - batch_.bytes.get();
    const bool ok = handOver(batches_, batch_, std::max(bytes, kBatchBytes), kBlocks);
    batchAt_ = batch_.bytes ? batch_.bytes.get() : nullptr;
    return ok;
}

bool VTRecordFileWriter::addRow(const VTSqliteStatement& row) {
    // Columns: sid, ssid, aid, title, albumtitle, artist, picture, url, rating_avg, date.
    QByteArrayView texts[8];
    qsizetype bound = kRowMarkup;
    for (int i = 0; i < 8; ++i) {
        texts[i] = row.utf8View(i);
        bound += texts[i].size();
    }
    if (!reserveBatch(bound))
        return false;
    char* at = batchAt_;
    *at++ = kRowTag;
    for (const QByteArrayView& text : texts) {
        const qint32 length = text.isNull() ? -1 : static_cast<qint32>(text.size());
        std::memcpy(at, &length, sizeof length);
        at += sizeof length;
        if (length > 0) {
            std::memcpy(at, text.data(), static_cast<size_t>(length));
            at += length;
        }
    }
    const bool rated = !row.isNull(8);
    *at++ = static_cast<char>(rated);
    if (rated) {
        const double rating = row.doubleColumn(8);
        std::memcpy(at, &rating, sizeof rating);
        at += sizeof rating;
    }
    const bool dated = !row.isNull(9);
    *at++ = static_cast<char>(dated);
    if (dated) {
        const qint64 date = row.int64Column(9);
        std::memcpy(at, &date, sizeof date);
        at += sizeof date;
    }
    batchAt_ = at;
    ++count_;
    return true;
}

bool VTRecordFileWriter::addSong(const VTSong& song) {
    if (!reserveBatch(1))
        return false;
    *batchAt_++ = kSongTag;
    batch_.songs.push_back(song);
    ++count_;
    return true;
}

void VTRecordFileWriter::formatBatches() {
    for (;;) {
        Block batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return failed_ || batches_.closed || !batches_.full.empty(); });
            if (failed_ || batches_.full.empty())
                break;
            batch = std::move(batches_.full.front());
            batches_.full.pop_front();
        }
        const bool ok = formatBatch(batch);
        std::lock_guard lock(mutex_);
        batches_.spent.push_back(std::move(batch));
        changed_.notify_all();
        if (!ok)
            break;
    }
    bool stopped = false;
    {
        std::lock_guard lock(mutex_);
        stopped = failed_;
    }
    if (!stopped && reserveOutput(64)) {
        if (formatted_ == 0) {
            // Nothing went in, so the opening tag is still in the buffer: an empty array.
            at_ -= sizeof kArrayOpen - 1;
            at_ = put(at_, "<array/>\n");
        } else {
            at_ = put(at_, "</array>\n");
        }
        at_ = put(at_, "</plist>\n");
        output_.length = at_ - output_.bytes.get();
        std::lock_guard lock(mutex_);
        chunks_.full.push_back(std::move(output_));
    }
    std::lock_guard lock(mutex_);
    chunks_.closed = true;
    changed_.notify_all();
}

bool VTRecordFileWriter::formatBatch(const Block& batch) {
    const char* at = batch.bytes.get();
    const char* const end = at + batch.length;
    size_t song = 0;
    while (at < end) {
        if (*at++ == kSongTag) {
            if (!formatSong(batch.songs[song++]))
                return false;
            ++formatted_;
            continue;
        }
        QByteArrayView texts[8];
        qsizetype bound = kEntryMarkup;
        for (QByteArrayView& text : texts) {
            qint32 length = 0;
            std::memcpy(&length, at, sizeof length);
            at += sizeof length;
            if (length >= 0) {
                text = QByteArrayView(length ? at : "", length);
                at += length;
                bound += length * kEscapedPerUnit + kEscapeSlack;
            }
        }
        double rating = 0;
        const bool rated = *at++;
        if (rated) {
            std::memcpy(&rating, at, sizeof rating);
            at += sizeof rating;
        }
        qint64 date = 0;
        const bool dated = *at++;
        if (dated) {
            std::memcpy(&date, at, sizeof date);
            at += sizeof date;
        }
        if (!reserveOutput(bound))
            return false;
        formatRow(texts, rated ? &rating : nullptr, dated ? &date : nullptr);
        ++formatted_;
    }
    return true;
}

bool VTRecordFileWriter::reserveOutput(qsizetype bytes) {
    if (!output_.bytes)
        return false;
    if (output_.bytes.get() + output_.capacity - at_ >= bytes)
        return true;
    output_.length = at_ - output_.bytes.get();
    const bool ok = handOver(chunks_, output_, std::max(bytes, kChunkBytes), kBlocks);
    at_ = output_.bytes ? output_.bytes.get() : nullptr;
    return ok;
}

void VTRecordFileWriter::writeChunks() {
    qint64 written = 0; // bytes handed to the file
    qint64 started = 0; // bytes whose write-back has been started
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return failed_ || chunks_.closed || !chunks_.full.empty(); });
        if (failed_ || chunks_.full.empty())
            return;
        Block chunk = std::move(chunks_.full.front());
        chunks_.full.pop_front();
        lock.unlock();
        bool ok = file_.write(chunk.bytes.get(), chunk.length) == chunk.length;
        written += chunk.length;
#if defined(SYNC_FILE_RANGE_WRITE)
        if (ok && written - started >= kWriteBackStep) {
            // Only a start: the data is durable after commit's sync, as before.
            ::sync_file_range(file_.handle(), started, written - started, SYNC_FILE_RANGE_WRITE);
            started = written;
        }
#endif
        const QString error = ok ? QString() : file_.errorString();
        lock.lock();
        if (!ok)
            failWith(error);
        chunks_.spent.push_back(std::move(chunk));
        changed_.notify_all();
    }
}

void VTRecordFileWriter::failWith(const QString& reason) {
    if (!failed_)
        error_ = reason;
    failed_ = true;
}

void VTRecordFileWriter::join() {
    if (formatter_.joinable())
        formatter_.join();
    if (writer_.joinable())
        writer_.join();
}

void VTRecordFileWriter::appendText(const char* utf8, qsizetype length) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    char* end = escapeUtf8(at_, s, s + length);
    if (!end) {
        // What decoding replaces: the text as the QString it reads as.
        QByteArray escaped;
        VTPropertyListWriter::appendEscaped(escaped, QString::fromUtf8(utf8, length));
        std::memcpy(at_, escaped.constData(), static_cast<size_t>(escaped.size()));
        end = at_ + escaped.size();
    }
    at_ = put(end, kStringClose);
}

void VTRecordFileWriter::appendText(QStringView text) {
    QByteArray escaped;
    VTPropertyListWriter::appendEscaped(escaped, text);
    std::memcpy(at_, escaped.constData(), static_cast<size_t>(escaped.size()));
    at_ = put(at_ + escaped.size(), kStringClose);
}

void VTRecordFileWriter::appendRating(double value) {
    at_ = put(at_, kRealOpen);
    // A record holds few distinct ratings: their texts are kept rather than printed each time.
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    RatingText& known = ratings_[static_cast<size_t>((bits ^ (bits >> 17) ^ (bits >> 40)) % ratings_.size())];
    if (!known.length || known.bits != bits) {
        char* const start = known.text;
        char* end = start;
        if (std::isnan(value)) {
            end = put(start, "nan");
        } else if (std::isinf(value)) {
            end = value > 0 ? put(start, "+infinity") : put(start, "-infinity");
        } else {
            // The shortest text that reads back as the same double.
            end = std::to_chars(start, start + sizeof known.text, value).ptr;
        }
        known.bits = bits;
        known.length = static_cast<unsigned char>(end - start);
    }
    std::memcpy(at_, known.text, known.length);
    at_ = put(at_ + known.length, kRealClose);
}

void VTRecordFileWriter::appendDate(qint64 msecsSinceEpoch) {
    if (msecsSinceEpoch < kFirstDateMs || msecsSinceEpoch > kLastDateMs)
        return;
    const qint64 seconds = floorDiv(msecsSinceEpoch, 1000);
    const qint64 days = floorDiv(seconds, 86400);
    const auto secondOfDay = static_cast<unsigned>(seconds - days * 86400);
    // The proleptic Gregorian date of a day number (days since 1970-01-01), by 400-year eras.
    const qint64 z = days + 719468;
    const qint64 era = floorDiv(z, 146097);
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153; // from March
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const auto year = static_cast<unsigned>(qint64(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0));

    char* at = put(at_, kDateOpen);
    at = putTwoDigits(at, year / 100);
    at = putTwoDigits(at, year % 100);
    *at++ = '-';
    at = putTwoDigits(at, month);
    *at++ = '-';
    at = putTwoDigits(at, day);
    *at++ = 'T';
    at = putTwoDigits(at, secondOfDay / 3600);
    *at++ = ':';
    at = putTwoDigits(at, secondOfDay / 60 % 60);
    *at++ = ':';
    at = putTwoDigits(at, secondOfDay % 60);
    at_ = put(at, kDateClose);
}

void VTRecordFileWriter::formatRow(const QByteArrayView (&texts)[8], const double* rating,
                                   const qint64* date) {
    // Columns: sid, ssid, aid, title, albumtitle, artist, picture, url.
    char* const start = at_;
    at_ = put(at_, kDictOpen);
    auto text = [this, &texts](const auto& element, int column) {
        const QByteArrayView value = texts[column];
        if (!value.isNull()) {
            at_ = put(at_, element);
            appendText(value.data(), value.size());
        }
    };
    text(kAid, 2);
    text(kAlbumtitle, 4);
    text(kArtist, 5);
    if (date)
        appendDate(*date);
    text(kPicture, 6);
    if (rating)
        appendRating(*rating);
    text(kSid, 0);
    text(kSsid, 1);
    text(kTitle, 3);
    text(kUrl, 7);
    if (at_ == start + sizeof kDictOpen - 1)
        at_ = put(start, kDictEmpty);
    else
        at_ = put(at_, kDictClose);
}

bool VTRecordFileWriter::formatSong(const VTSong& song) {
    const QString* all[] = {&song.sid,        &song.ssid,   &song.aid,     &song.title,
                            &song.albumtitle, &song.artist, &song.picture, &song.url};
    qsizetype bound = kEntryMarkup;
    for (const QString* value : all)
        bound += value->size() * kEscapedPerUnit + kEscapeSlack;
    if (!reserveOutput(bound))
        return false;
    char* const start = at_;
    at_ = put(at_, kDictOpen);
    auto text = [this](const auto& element, const QString& value) {
        if (!value.isNull()) {
            at_ = put(at_, element);
            appendText(QStringView(value));
        }
    };
    text(kAid, song.aid);
    text(kAlbumtitle, song.albumtitle);
    text(kArtist, song.artist);
    if (song.date.isValid())
        appendDate(song.date.toMSecsSinceEpoch());
    text(kPicture, song.picture);
    if (song.rating_avg)
        appendRating(*song.rating_avg);
    text(kSid, song.sid);
    text(kSsid, song.ssid);
    text(kTitle, song.title);
    text(kUrl, song.url);
    if (at_ == start + sizeof kDictOpen - 1)
        at_ = put(start, kDictEmpty);
    else
        at_ = put(at_, kDictClose);
    return true;
}

bool VTRecordFileWriter::commit() {
    if (!opened_)
        return false;
    {
        batch_.length = batchAt_ - batch_.bytes.get();
        std::lock_guard lock(mutex_);
        batches_.full.push_back(std::move(batch_));
        batches_.closed = true;
        changed_.notify_all();
    }
    join();
    if (failed_) {
        cancel();
        return false;
    }
    if (!file_.commit()) {
        error_ = file_.errorString();
        failed_ = true;
        return false;
    }
    opened_ = false;
    return true;
}

void VTRecordFileWriter::cancel() {
    {
        std::lock_guard lock(mutex_);
        failed_ = true;
        changed_.notify_all();
    }
    join();
    if (file_.isOpen())
        file_.cancelWriting();
    opened_ = false;
}
