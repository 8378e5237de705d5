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

constexpr qsizetype kChunkBytes = qsizetype(1) << 20;
// Chunks in flight at most: the formatting waits for the disk rather than filling memory.
constexpr int kChunks = 4;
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
    if (writer_.joinable())
        cancel();
}

bool VTRecordFileWriter::open() {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(file_.errorString());
        return false;
    }
    current_.capacity = kChunkBytes;
    current_.bytes = std::make_unique<char[]>(static_cast<size_t>(current_.capacity));
    chunks_ = 1;
    at_ = put(current_.bytes.get(), kHeader);
    writer_ = std::thread([this] { writeChunks(); });
    return true;
}

bool VTRecordFileWriter::reserve(qsizetype bytes) {
    if (failed_ || !current_.bytes)
        return false;
    if (current_.bytes.get() + current_.capacity - at_ >= bytes)
        return true;
    return handOver(std::max(bytes, kChunkBytes));
}

bool VTRecordFileWriter::handOver(qsizetype capacity) {
    current_.length = at_ - current_.bytes.get();
    Chunk next;
    {
        std::unique_lock lock(mutex_);
        full_.push_back(std::move(current_));
        changed_.notify_all();
        changed_.wait(lock, [this] { return writeFailed_ || !free_.empty() || chunks_ < kChunks; });
        if (writeFailed_) {
            const QString reason = writeError_;
            lock.unlock();
            fail(reason);
            return false;
        }
        if (!free_.empty()) {
            next = std::move(free_.back());
            free_.pop_back();
        } else {
            ++chunks_;
        }
    }
    if (next.capacity < capacity) {
        next.capacity = capacity;
        next.bytes = std::make_unique<char[]>(static_cast<size_t>(capacity));
    }
    current_ = std::move(next);
    at_ = current_.bytes.get();
    return true;
}

void VTRecordFileWriter::writeChunks() {
    qint64 written = 0; // bytes handed to the file
    qint64 started = 0; // bytes whose write-back has been started
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !full_.empty(); });
        if (full_.empty())
            return;
        Chunk chunk = std::move(full_.front());
        full_.pop_front();
        const bool skip = writeFailed_ || discarding_;
        lock.unlock();
        bool ok = true;
        if (!skip && chunk.length > 0) {
            ok = file_.write(chunk.bytes.get(), chunk.length) == chunk.length;
            written += chunk.length;
#if defined(SYNC_FILE_RANGE_WRITE)
            if (ok && written - started >= kWriteBackStep) {
                // Only a start: the data is durable after commit's sync, as before.
                ::sync_file_range(file_.handle(), started, written - started, SYNC_FILE_RANGE_WRITE);
                started = written;
            }
#endif
        }
        const QString error = ok ? QString() : file_.errorString();
        lock.lock();
        if (!ok && !writeFailed_) {
            writeFailed_ = true;
            writeError_ = error;
        }
        chunk.length = 0;
        free_.push_back(std::move(chunk));
        changed_.notify_all();
    }
}

bool VTRecordFileWriter::stopWriting() {
    if (!writer_.joinable())
        return !failed_;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    writer_.join();
    std::lock_guard lock(mutex_);
    if (writeFailed_ && !failed_) {
        failed_ = true;
        error_ = writeError_;
    }
    return !failed_;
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

bool VTRecordFileWriter::addRow(const VTSqliteStatement& row) {
    // Columns: sid, ssid, aid, title, albumtitle, artist, picture, url, rating_avg, date.
    QByteArrayView texts[8];
    qsizetype bound = kEntryMarkup;
    for (int i = 0; i < 8; ++i) {
        texts[i] = row.utf8View(i);
        bound += texts[i].size() * kEscapedPerUnit + kEscapeSlack;
    }
    if (!reserve(bound))
        return false;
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
    if (!row.isNull(9))
        appendDate(row.int64Column(9));
    text(kPicture, 6);
    if (!row.isNull(8))
        appendRating(row.doubleColumn(8));
    text(kSid, 0);
    text(kSsid, 1);
    text(kTitle, 3);
    text(kUrl, 7);
    if (at_ == start + sizeof kDictOpen - 1)
        at_ = put(start, kDictEmpty);
    else
        at_ = put(at_, kDictClose);
    ++count_;
    return true;
}

bool VTRecordFileWriter::addSong(const VTSong& song) {
    const QString* all[] = {&song.sid,        &song.ssid,   &song.aid,     &song.title,
                            &song.albumtitle, &song.artist, &song.picture, &song.url};
    qsizetype bound = kEntryMarkup;
    for (const QString* value : all)
        bound += value->size() * kEscapedPerUnit + kEscapeSlack;
    if (!reserve(bound))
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
    ++count_;
    return true;
}

bool VTRecordFileWriter::commit() {
    if (!reserve(64))
        return false;
    if (count_ == 0) {
        // Nothing went in, so the opening tag is still in the buffer: an empty array.
        at_ -= sizeof kArrayOpen - 1;
        at_ = put(at_, "<array/>\n");
    } else {
        at_ = put(at_, "</array>\n");
    }
    at_ = put(at_, "</plist>\n");
    current_.length = at_ - current_.bytes.get();
    {
        std::lock_guard lock(mutex_);
        full_.push_back(std::move(current_));
    }
    if (!stopWriting()) {
        cancel();
        return false;
    }
    if (!file_.commit()) {
        fail(file_.errorString());
        return false;
    }
    return true;
}

void VTRecordFileWriter::fail(const QString& reason) {
    // The first failure tells why; the temporary file goes.
    if (!failed_)
        error_ = reason;
    failed_ = true;
    cancel();
}

void VTRecordFileWriter::cancel() {
    failed_ = true;
    {
        std::lock_guard lock(mutex_);
        discarding_ = true; // what is still queued need not be written
    }
    stopWriting();
    if (file_.isOpen())
        file_.cancelWriting();
}
