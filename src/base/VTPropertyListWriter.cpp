/*
 * Builds the text of an XML property list in one growing byte buffer and, on request, saves it to
 * disk. Every value first goes through beginValue(), which marks the enclosing container as used
 * and writes the tabs; a container also pushes a record with the offset of its tag, which the
 * closing step reads back. A key writes its own line and the tabs of the value's line, then sets a
 * flag so that the value does not indent again. finish() closes whatever is open and gives the
 * buffer away, and writeFile() calls it, so either one is the last call on a writer.
 */
#include "base/VTPropertyListWriter.h"

#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// Leaves the plist element open; finish() writes its closing tag.
const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n";

// Needs a value from 0 to 99: 7 gives "07", while 100 would put a character beyond '9' in the
// first place.
void appendTwoDigits(QByteArray& out, int value) {
    out.append(static_cast<char>('0' + value / 10));
    out.append(static_cast<char>('0' + value % 10));
}
} // namespace

VTPropertyListWriter::VTPropertyListWriter() {
    out_.reserve(4096);
    out_.append(kHeader);
}

// Must run before a container pushes its own record, because back() is then still the parent that
// has to lose its empty mark. The tabs are skipped after a key, as key() has already written them.
void VTPropertyListWriter::beginValue() {
    if (!open_.empty())
        open_.back().empty = false;
    if (!afterKey_)
        out_.append(static_cast<qsizetype>(open_.size()), '\t');
    afterKey_ = false;
}

void VTPropertyListWriter::begin(const char* tag) {
    beginValue();
    // The offset is taken after the tabs and before the tag, so it points at '<'. Both end() and
    // finish() rely on that.
    open_.push_back({out_.size(), true});
    out_.append('<').append(tag).append(">\n");
}

// Closes the innermost container. The tag is written as given and not compared with the one
// opened, so the caller has to pass the matching name.
void VTPropertyListWriter::end(const char* tag) {
    if (open_.empty())
        return;
    const Open closing = open_.back();
    open_.pop_back();
    if (closing.empty) {
        // Nothing went in, so the buffer still ends with the opening tag: it is cut off and
        // "<dict/>" takes its place. The tabs before tagStart stay, which keeps the indentation.
        out_.truncate(closing.tagStart);
        out_.append('<').append(tag).append("/>\n");
        return;
    }
    // The record is already popped, so the size is the depth of the container itself and the
    // closing tag lines up with the opening one.
    out_.append(static_cast<qsizetype>(open_.size()), '\t');
    out_.append("</").append(tag).append(">\n");
}

void VTPropertyListWriter::beginArray() {
    begin("array");
}

void VTPropertyListWriter::endArray() {
    end("array");
}

void VTPropertyListWriter::beginDict() {
    begin("dict");
}

void VTPropertyListWriter::endDict() {
    end("dict");
}

// Counts as content of the dictionary, and exactly one value has to follow. That value's
// beginValue() clears the flag again.
void VTPropertyListWriter::key(const QString& key) {
    if (!open_.empty())
        open_.back().empty = false;
    out_.append(static_cast<qsizetype>(open_.size()), '\t');
    out_.append("<key>");
    appendEscaped(out_, key);
    out_.append("</key>\n");
    // The value goes on its own line at the same indentation.
    out_.append(static_cast<qsizetype>(open_.size()), '\t');
    afterKey_ = true;
}

void VTPropertyListWriter::string(const QString& value) {
    beginValue();
    out_.append("<string>");
    appendEscaped(out_, value);
    out_.append("</string>\n");
}

void VTPropertyListWriter::integer(qlonglong value) {
    beginValue();
    out_.append("<integer>").append(QByteArray::number(value)).append("</integer>\n");
}

// Values above the signed range are written in full: 18446744073709551615 appears as such, and the
// XML reader turns it into the qlonglong with the same bits, -1.
void VTPropertyListWriter::unsignedInteger(qulonglong value) {
    beginValue();
    out_.append("<integer>").append(QByteArray::number(value)).append("</integer>\n");
}

// The words for NaN and the infinities are among those the XML reader accepts for a real.
void VTPropertyListWriter::real(double value) {
    beginValue();
    out_.append("<real>");
    if (std::isnan(value)) {
        out_.append("nan");
    } else if (std::isinf(value)) {
        out_.append(value > 0 ? "+infinity" : "-infinity");
    } else {
        // The shortest text that reads back as the same double.
        char buffer[64];
        // to_chars ignores the locale, so the decimal separator is a point. It writes no
        // terminating zero, hence the append by length.
        const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, printed.ptr - buffer);
    }
    out_.append("</real>\n");
}

void VTPropertyListWriter::boolean(bool value) {
    beginValue();
    out_.append(value ? "<true/>\n" : "<false/>\n");
}

bool VTPropertyListWriter::date(const QDateTime& value) {
    if (!value.isValid())
        return false;
    // The year is checked after the conversion because the shift can cross a year's end: half past
    // midnight on 1 January of year 1 at UTC+1 lies before year 1 in UTC. Both refusals come
    // before beginValue(), so the buffer and the key flag stay untouched and a key already written
    // still waits for a value.
    const QDateTime utc = value.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    if (day.year() < 1 || day.year() > 9999)
        return false;
    beginValue();
    out_.append("<date>");
    // The year goes out in two halves, 2024 as 20 and 24, which the limit of 9999 makes possible.
    appendTwoDigits(out_, day.year() / 100);
    appendTwoDigits(out_, day.year() % 100);
    out_.append('-');
    appendTwoDigits(out_, day.month());
    out_.append('-');
    appendTwoDigits(out_, day.day());
    out_.append('T');
    appendTwoDigits(out_, time.hour());
    out_.append(':');
    appendTwoDigits(out_, time.minute());
    out_.append(':');
    appendTwoDigits(out_, time.second());
    out_.append("Z</date>\n");
    return true;
}

void VTPropertyListWriter::data(const QByteArray& value) {
    beginValue();
    out_.append("<data>").append(value.toBase64()).append("</data>\n");
}

void VTPropertyListWriter::appendEscaped(QByteArray& out, QStringView text) {
    // UTF-8 straight into the buffer; only &, < and > need entities (as Apple writes them), and CR
    // a reference. What XML 1.0 cannot hold becomes U+FFFD.
    const qsizetype start = out.size();
    // Three bytes per UTF-16 unit cover all text without entities: a single unit needs at most
    // three, and a surrogate pair needs four for its two units. Only entities can exceed this, and
    // ensure() handles them.
    out.resize(start + text.size() * 3);
    char* p = out.data() + start;
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = s + text.size();
    qsizetype written = 0;
    // Has to run before each write through p. When room is short it grows the buffer by the bytes
    // needed now plus three for each unit still unread, then sets p anew, since resize() may move
    // the data. For "&&" the buffer starts with 6 bytes; the first entity takes 5, and the second
    // makes it grow to 10.
    auto ensure = [&](qsizetype more) {
        if (start + written + more > out.size()) {
            out.resize(start + written + more + (end - s) * 3);
            p = out.data() + start + written;
        }
    };
    while (s < end) {
        char32_t c = *s++;
        if (c < 0x20 && c != '\t' && c != '\n') {
            if (c == '\r') {
                // A raw CR would be read back as a line feed.
                ensure(5);
                std::memcpy(p, "&#13;", 5); // NOLINT(bugprone-not-null-terminated-result): text, no C string
                p += 5;
                written += 5;
                continue;
            }
            // XML 1.0 cannot hold the other control characters, not even as references: a
            // reader would refuse the whole file. They become U+FFFD.
            c = 0xFFFD;
        } else if (c < 0x80) {
            if (c == '&' || c == '<' || c == '>') {
                const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
                const qsizetype length = c == '&' ? 5 : 4;
                ensure(length);
                std::memcpy(p, entity, static_cast<size_t>(length));
                p += length;
                written += length;
            } else {
                ensure(1);
                *p++ = static_cast<char>(c);
                ++written;
            }
            continue;
        }
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // test against end comes before the look at the second unit. A U+FFFD set above for a
        // control character passes these tests unchanged.
        if (c >= 0xD800 && c < 0xDC00 && s < end && *s >= 0xDC00 && *s < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            // NOLINTNEXTLINE(bugprone-branch-clone): two reasons for U+FFFD, each named
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        else if (c == 0xFFFE || c == 0xFFFF)
            c = 0xFFFD; // not characters of XML 1.0
        // Four bytes are enough for any of the three forms below.
        ensure(4);
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
            written += 2;
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
            written += 3;
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
            written += 4;
        }
    }
    out.truncate(start + written);
}

QByteArray VTPropertyListWriter::finish() {
    // The byte after '<' tells the two kinds apart: 'a' for array, otherwise dict. Each end() pops
    // one record, so the loop stops.
    while (!open_.empty())
        end(out_.at(open_.back().tagStart + 1) == 'a' ? "array" : "dict");
    out_.append("</plist>\n");
    QByteArray result = std::move(out_);
    out_.clear();
    return result;
}

bool VTPropertyListWriter::writeFile(const QString& path, QString* error) {
    const QByteArray bytes = finish();
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    // A short write counts as a failure. The error text is fetched before cancelWriting(), which
    // drops the temporary file and leaves the target as it was.
    if (ok && file.write(bytes) != bytes.size()) {
        ok = false;
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Only commit() puts the new file in the target's place.
    if (ok)
        ok = file.commit();
    // Reports a failed open as well as a failed commit.
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
