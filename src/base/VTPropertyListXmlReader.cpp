/*
 * Parses the bytes of an XML property list in a single forward pass, with a small hand-written
 * parser that knows only the XML this format uses. Both entry points create a Parser and run
 * document(), which takes the prolog, an optional plist element and the root value. element()
 * chooses by tag name and calls array() and dict(), which call element() again for their contents.
 * All methods share the cursor p_ and expect it at a fixed place, such as just behind an opening
 * tag. With a visitor, the elements of a root array are passed on one at a time instead of being
 * collected.
 */
#include "base/VTPropertyListXmlReader.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// Serves for one document, since nothing sets the cursor back. It keeps raw pointers into the byte
// array, which therefore has to outlive it unchanged. The recursion through element() is bounded
// by maxDepth_.
class Parser {
public:
    // With a visitor, the elements of a root array go to it as they are read (the root value is
    // then an invalid QVariant).
    Parser(const QByteArray& bytes, int maxDepth, VTPropertyList::ArrayVisitor* visitor = nullptr)
        : p_(bytes.constData()), end_(bytes.constData() + bytes.size()), maxDepth_(maxDepth),
          visitor_(visitor) {}

    // Becomes true once the root array was read to its closing tag. Content after the array can
    // still make document() fail, so ask only after document() has succeeded.
    bool visitedArray() const { return visitedArray_; }

    std::optional<QVariant> document() {
        // Skips a UTF-8 byte order mark, which would otherwise stand in the way of the first tag.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
            p_ += 3;
        // The only call that allows a declaration or a DOCTYPE; from the root element on they are
        // refused.
        if (!skipMisc(true))
            return std::nullopt;
        std::string_view name;
        bool selfClosing = false;
        if (!openTag(name, selfClosing))
            return fail("no root element");
        std::optional<QVariant> value;
        // The plist element is optional: a file whose root is, say, a bare dict is read too.
        if (name == "plist") {
            if (selfClosing)
                return fail("an empty plist element");
            if (!skipMisc(false))
                return std::nullopt;
            std::string_view inner;
            bool innerClosing = false;
            if (!openTag(inner, innerClosing))
                return fail("the plist element holds no value");
            value = rootValue(inner, innerClosing);
            if (!value)
                return std::nullopt;
            // The plist element holds exactly one value, so a second one ends up here, where only
            // the closing tag is accepted.
            if (!skipMisc(false) || !closeTag("plist"))
                return fail("the plist element is not closed");
        } else {
            value = rootValue(name, selfClosing);
            if (!value)
                return std::nullopt;
        }
        if (!skipMisc(false))
            return std::nullopt;
        // Only whitespace and comments may follow the root element.
        if (p_ != end_)
            return fail("content after the root element");
        return value;
    }

    // The reason for the failure; empty as long as nothing went wrong.
    QString error;

private:
    // The first reason wins. The innermost method reports first, and its callers may call fail()
    // with a broader reason on the way out without hiding it: an unterminated comment before the
    // closing plist tag is reported as that, not as an unclosed plist element. The returned
    // nullopt fits any optional result.
    std::nullopt_t fail(const char* why) {
        if (error.isEmpty())
            error = QStringLiteral("not a property list (%1)").arg(QLatin1String(why));
        return std::nullopt;
    }

    // The length is compared first, so that nothing is read beyond end_.
    bool startsWith(const char* text) const {
        const size_t length = std::strlen(text);
        return static_cast<size_t>(end_ - p_) >= length && std::memcmp(p_, text, length) == 0;
    }

    // Moves the cursor behind the terminator, or leaves it where it was when there is none.
    bool skipPast(const char* terminator) {
        const std::string_view rest(p_, static_cast<size_t>(end_ - p_));
        const size_t at = rest.find(terminator);
        if (at == std::string_view::npos)
            return false;
        p_ += at + std::strlen(terminator);
        return true;
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipSpace() {
        while (p_ < end_ && isSpace(*p_))
            ++p_;
    }

    // Whitespace, comments and (in the prolog) the declaration and the DOCTYPE.
    bool skipMisc(bool prolog) {
        // Goes round until neither whitespace nor a skippable construct is left, so comments and
        // blanks may alternate freely. True does not promise more input: the cursor may stand at
        // end_.
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!skipPast("-->")) {
                    fail("an unterminated comment");
                    return false;
                }
            } else if (prolog && startsWith("<?")) {
                if (!skipPast("?>")) {
                    fail("an unterminated declaration");
                    return false;
                }
            } else if (prolog && startsWith("<!DOCTYPE")) {
                // An internal subset could declare entities; property lists never have one.
                const char* close =
                    static_cast<const char*>(std::memchr(p_, '>', static_cast<size_t>(end_ - p_)));
                // Only a '[' before the first '>' opens an internal subset. A later one belongs to
                // the content and must not cause a refusal.
                const char* bracket =
                    static_cast<const char*>(std::memchr(p_, '[', static_cast<size_t>(end_ - p_)));
                if (!close || (bracket && bracket < close)) {
                    fail("an unsupported DOCTYPE");
                    return false;
                }
                p_ = close + 1;
            } else {
                return true;
            }
        }
    }

    // At '<name ...>' or '<name .../>': reads the name, skips attributes.
    bool openTag(std::string_view& name, bool& selfClosing) {
        // Closing tags, comments and declarations are refused before the cursor moves. An opening
        // tag needs at least one more byte after '<', which is checked before p_[1] is read.
        if (p_ >= end_ || *p_ != '<' || p_ + 1 >= end_ || p_[1] == '/' || p_[1] == '!' || p_[1] == '?')
            return false;
        const char* start = ++p_;
        while (p_ < end_ && !isSpace(*p_) && *p_ != '>' && *p_ != '/')
            ++p_;
        name = std::string_view(start, static_cast<size_t>(p_ - start));
        // Holds the quote character while inside an attribute value, so that a '>' in there, as in
        // a="1>2", does not end the tag.
        char quote = 0;
        while (p_ < end_) {
            const char c = *p_;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // A slash directly before '>' marks an element without content: in "<true/>" the
                // name stops at the slash and this test then finds it. Looking one byte back is
                // possible because at least the '<' lies before p_.
                selfClosing = p_[-1] == '/';
                ++p_;
                // A tag without a name, such as "<>", is refused.
                return !name.empty();
            } else if (c == '<') {
                return false;
            }
            ++p_;
        }
        return false;
    }

    // Works on the copy q and moves p_ only on success. The container loops depend on this: they
    // try the closing tag first and, if it is not there, read an opening tag from the same place.
    bool closeTag(std::string_view name) {
        if (end_ - p_ < 2 || p_[0] != '<' || p_[1] != '/')
            return false;
        const char* q = p_ + 2;
        if (static_cast<size_t>(end_ - q) < name.size() || std::memcmp(q, name.data(), name.size()) != 0)
            return false;
        q += name.size();
        // After the name only whitespace and '>' may come, so "</arrays>" does not close "array".
        while (q < end_ && isSpace(*q))
            ++q;
        if (q >= end_ || *q != '>')
            return false;
        p_ = q + 1;
        return true;
    }

    // Expects a code point that text() has checked: at most 0x10FFFF and no surrogate. For
    // example, U+00E9 becomes the bytes C3 A9.
    static void appendUtf8(QByteArray& out, char32_t c) {
        if (c < 0x80) {
            out.append(static_cast<char>(c));
        } else if (c < 0x800) {
            out.append(static_cast<char>(0xC0 | (c >> 6)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.append(static_cast<char>(0xE0 | (c >> 12)));
            out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.append(static_cast<char>(0xF0 | (c >> 18)));
            out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    // The text up to the closing tag of name, entities and CDATA decoded, as UTF-8 bytes.
    bool text(std::string_view name, QByteArray& out) {
        // Start of the plain bytes not yet copied. flush() copies from here to the cursor in one
        // go, and run has to be set anew after every entity or CDATA section, or those bytes would
        // be copied as well.
        const char* run = p_;
        auto flush = [&] { out.append(run, p_ - run); };
        while (p_ < end_) {
            const char c = *p_;
            if (c == '<') {
                if (startsWith("<![CDATA[")) {
                    flush();
                    // Nine is the length of "<![CDATA[". The content is taken as it stands, so an
                    // '&' in it starts no entity.
                    p_ += 9;
                    const char* start = p_;
                    if (!skipPast("]]>"))
                        return false;
                    // skipPast() left the cursor behind "]]>", so the content ends three bytes
                    // earlier.
                    out.append(start, p_ - 3 - start);
                    run = p_;
                    continue;
                }
                // Any other '<' has to begin the closing tag; a comment or a child element inside
                // a text makes the reading fail.
                flush();
                return closeTag(name);
            }
            if (c == '&') {
                flush();
                // The semicolon has to lie within 12 bytes counted from the '&', which is enough
                // for "&#x10FFFF;" and keeps a stray '&' from causing a search through the whole
                // input.
                const char* semicolon = static_cast<const char*>(
                    std::memchr(p_, ';', static_cast<size_t>(std::min<qsizetype>(end_ - p_, 12))));
                if (!semicolon)
                    return false;
                const std::string_view entity(p_ + 1, static_cast<size_t>(semicolon - p_ - 1));
                if (entity == "amp")
                    out.append('&');
                else if (entity == "lt")
                    out.append('<');
                else if (entity == "gt")
                    out.append('>');
                else if (entity == "quot")
                    out.append('"');
                else if (entity == "apos")
                    out.append('\'');
                else if (entity.size() >= 2 && entity[0] == '#') {
                    // A numeric reference: "&#x41;" and "&#65;" both give 'A'.
                    const bool hex = entity[1] == 'x' || entity[1] == 'X';
                    const char* digits = entity.data() + (hex ? 2 : 1);
                    const char* digitsEnd = entity.data() + entity.size();
                    quint32 code = 0;
                    const auto parsed = std::from_chars(digits, digitsEnd, code, hex ? 16 : 10);
                    // The digits have to be used up to the last one, so "&#12z;" fails. Zero,
                    // surrogates and anything above 0x10FFFF are refused too, which is what
                    // appendUtf8() relies on.
                    if (parsed.ec != std::errc() || parsed.ptr != digitsEnd || digits == digitsEnd ||
                        code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
                        return false;
                    appendUtf8(out, code);
                } else {
                    return false;
                }
                p_ = semicolon + 1;
                run = p_;
                continue;
            }
            ++p_;
        }
        // The input ended before the closing tag.
        return false;
    }

    // The text up to the closing tag of name, decoded: a view of the input itself when the text
    // holds no entity and no CDATA section (as nearly every text does), else of scratch_. Valid
    // until the next text is read.
    bool textOf(std::string_view name, std::string_view& view) {
        const char* start = p_;
        const char* lt = static_cast<const char*>(std::memchr(p_, '<', static_cast<size_t>(end_ - p_)));
        // Without an '&' before the first '<' there is nothing to decode, and unless that '<'
        // opens a CDATA section the view can point straight into the input.
        if (lt && !std::memchr(p_, '&', static_cast<size_t>(lt - p_))) {
            // startsWith() and closeTag() both work at the cursor, so it has to stand on the '<'.
            p_ = lt;
            if (!startsWith("<![CDATA[")) {
                view = std::string_view(start, static_cast<size_t>(lt - start));
                return closeTag(name);
            }
            // Back to the beginning, so that text() also takes the plain part before the CDATA
            // section.
            p_ = start;
        }
        // text() only appends, so the previous text has to go first. This is where an earlier view
        // into scratch_ becomes invalid.
        scratch_.resize(0);
        if (!text(name, scratch_))
            return false;
        view = std::string_view(scratch_.constData(), static_cast<size_t>(scratch_.size()));
        return true;
    }

    // Trims whitespace at both ends, for data, numbers and dates. Strings and keys use textOf()
    // instead, as their whitespace is part of the value.
    bool textView(std::string_view name, std::string_view& view) {
        if (!textOf(name, view))
            return false;
        while (!view.empty() && isSpace(view.front()))
            view.remove_prefix(1);
        while (!view.empty() && isSpace(view.back()))
            view.remove_suffix(1);
        return true;
    }

    // Dictionary keys repeat from element to element: equal keys share one QString.
    QString internedKey(std::string_view bytes) {
        // Compares the raw bytes, so a key seen before needs no decoding from UTF-8 and no new
        // string. The linear search is bounded by the limit on the list below.
        for (const auto& [raw, key] : keys_)
            if (std::string_view(raw.constData(), static_cast<size_t>(raw.size())) == bytes)
                return key;
        QString key = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        // Once 64 different keys are stored, further ones get a string of their own each time. The
        // bytes are copied because the view may point into scratch_, which the next text
        // overwrites.
        if (keys_.size() < 64)
            keys_.emplace_back(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), key);
        return key;
    }

    // Takes digits only, neither sign nor blank. There is no overflow check; parseDate() passes at
    // most four digits.
    static bool number(std::string_view digits, int& value) {
        value = 0;
        if (digits.empty())
            return false;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    }

    std::optional<QDateTime> parseDate(std::string_view s) {
        // YYYY-MM-DDTHH:MM:SS[.fraction]Z
        int year, month, day, hour, minute, second;
        // The length test has to come first: it keeps the fixed positions after it within the
        // text.
        if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
            s.back() != 'Z' || !number(s.substr(0, 4), year) || !number(s.substr(5, 2), month) ||
            !number(s.substr(8, 2), day) || !number(s.substr(11, 2), hour) ||
            !number(s.substr(14, 2), minute) || !number(s.substr(17, 2), second))
            return std::nullopt;
        int msec = 0;
        // What stands between the seconds and the final Z. "2024-05-01T12:00:00.25Z" has 23
        // characters, so this takes 3 from position 19: ".25".
        std::string_view fraction = s.substr(19, s.size() - 20);
        if (!fraction.empty()) {
            if (fraction[0] != '.' || fraction.size() < 2)
                return std::nullopt;
            fraction.remove_prefix(1);
            // The scale runs 100, 10, 1 and then 0: ".25" gives 200 + 50 = 250 ms, and in ".1239"
            // the 9 is still checked as a digit but adds nothing.
            int scale = 100;
            for (char c : fraction) {
                if (c < '0' || c > '9')
                    return std::nullopt;
                msec += (c - '0') * scale;
                scale /= 10;
            }
        }
        const QDate date(year, month, day);
        const QTime time(hour, minute, second, msec);
        // number() checked only the digits. Ranges are left to Qt, which refuses a month 13, a 30
        // February or a second 60.
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        return QDateTime(date, time, Qt::UTC);
    }

    // Reads the value whose opening tag was just consumed, up to and including its closing tag.
    // depth is the number of containers around the value, 0 for the root.
    std::optional<QVariant> element(std::string_view name, bool selfClosing, int depth) {
        if (name == "array" || name == "dict") {
            if (tooDeep(depth))
                return std::nullopt;
            return name == "array" ? array(selfClosing, depth) : dict(selfClosing, depth);
        }
        // Accepts "<true/>" and also "<true></true>", but with nothing between the tags, not even
        // a blank.
        if (name == "true" || name == "false") {
            if (!selfClosing && !closeTag(name))
                return fail("a bad boolean");
            return QVariant(name == "true");
        }
        // A key element in the place of a value is read like a string.
        if (name == "string" || name == "key") {
            if (selfClosing)
                return QVariant(QStringLiteral(""));
            std::string_view view;
            if (!textOf(name, view))
                return fail("a bad text");
            QString value = QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
            if (value.isNull())
                value = QStringLiteral("");
            return QVariant(value);
        }
        if (name == "data") {
            if (selfClosing)
                return QVariant(QByteArray(""));
            std::string_view view;
            if (!textView(name, view))
                return fail("bad data");
            // Base64 text is often broken into indented lines. The whitespace has to go first,
            // because the strict decoding below refuses every character outside the alphabet.
            QByteArray compact;
            compact.reserve(static_cast<qsizetype>(view.size()));
            for (char c : view)
                if (!isSpace(c))
                    compact.append(c);
            auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return fail("bad base64 data");
            return QVariant(*decoded);
        }
        // The types that remain get their value from their text, so an element like "<integer/>"
        // has nothing to read.
        if (selfClosing)
            return fail("an empty value");
        std::string_view view;
        if (!textView(name, view))
            return fail("a bad value");
        if (name == "integer") {
            // The sign is taken off by hand because from_chars accepts none for an unsigned type.
            // A second sign therefore fails as a bad integer.
            const bool negative = !view.empty() && view.front() == '-';
            const std::string_view digits =
                negative || (!view.empty() && view.front() == '+') ? view.substr(1) : view;
            quint64 magnitude = 0;
            const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
                return fail("a bad integer");
            if (negative) {
                // The limit is 9223372036854775808, the magnitude of the smallest qlonglong, one
                // more than that of the largest.
                if (magnitude > static_cast<quint64>(std::numeric_limits<qlonglong>::max()) + 1)
                    return fail("an integer out of range");
                // The subtraction is unsigned and wraps: 5 becomes 2^64 - 5, which the cast turns
                // into -5. It also works for the smallest value, where negating a qlonglong would
                // overflow.
                return QVariant(static_cast<qlonglong>(0 - magnitude));
            }
            // Above the signed range the bits are kept, as for binary property lists.
            return QVariant(static_cast<qlonglong>(magnitude));
        }
        if (name == "real") {
            std::string_view digits = view;
            if (digits == "nan")
                return QVariant(std::numeric_limits<double>::quiet_NaN());
            if (digits == "+infinity" || digits == "infinity" || digits == "inf" || digits == "+inf")
                return QVariant(std::numeric_limits<double>::infinity());
            if (digits == "-infinity" || digits == "-inf")
                return QVariant(-std::numeric_limits<double>::infinity());
            // from_chars takes no leading plus, so it is removed here.
            if (!digits.empty() && digits.front() == '+')
                digits.remove_prefix(1);
            double value = 0;
            const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // Trailing characters and numbers outside the range of double, such as 1e999, are
            // errors.
            if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
                return fail("a bad real");
            return QVariant(value);
        }
        if (name == "date") {
            const auto date = parseDate(view);
            if (!date)
                return fail("a bad date");
            return QVariant(*date);
        }
        return fail("an unknown element");
    }

    std::optional<QVariant> array(bool selfClosing, int depth) {
        QVariantList list;
        if (selfClosing)
            return QVariant(list);
        for (;;) {
            if (!skipMisc(false))
                return std::nullopt;
            // Tried before each element, so an array with nothing between its tags gives an empty
            // list.
            if (closeTag("array"))
                return QVariant(list);
            std::string_view name;
            bool closing = false;
            if (!openTag(name, closing))
                return fail("an unterminated array");
            // Reads the whole element, nested containers included, and leaves the cursor behind
            // its closing tag.
            auto value = element(name, closing, depth + 1);
            if (!value)
                return std::nullopt;
            list.append(std::move(*value));
        }
    }

    // The entries of a dictionary, each handed to add(key, value) in file order.
    template <class Add> bool dictEntries(bool selfClosing, int depth, Add&& add) {
        if (selfClosing)
            return true;
        for (;;) {
            if (!skipMisc(false))
                return false;
            // The closing tag is looked for only before a key, so a dictionary that ends right
            // after a key is refused as a key without value.
            if (closeTag("dict"))
                return true;
            std::string_view name;
            bool closing = false;
            if (!openTag(name, closing) || name != "key") {
                fail("a dictionary entry without key");
                return false;
            }
            QString key;
            if (!closing) {
                std::string_view bytes;
                if (!textOf("key", bytes)) {
                    fail("a bad key");
                    return false;
                }
                // Has to happen before the value is read: bytes may point into scratch_, which the
                // next decoded text overwrites.
                key = internedKey(bytes);
            } else {
                key = QStringLiteral("");
            }
            if (!skipMisc(false))
                return false;
            std::string_view valueName;
            // closing now describes the value's tag; what it said about the key has been used by
            // then.
            if (!openTag(valueName, closing)) {
                fail("a key without value");
                return false;
            }
            auto value = element(valueName, closing, depth + 1);
            if (!value)
                return false;
            // Called only when key and value are both complete, so a broken entry never reaches
            // the receiver.
            add(std::move(key), std::move(*value));
        }
    }

    std::optional<QVariant> dict(bool selfClosing, int depth) {
        // Entries arrive in file order and insert() replaces an existing one, so for a key that
        // appears with 1 and then with 2 the map holds 2.
        QVariantMap map;
        if (!dictEntries(selfClosing, depth,
                         [&](QString&& key, QVariant&& value) { map.insert(key, value); }))
            return std::nullopt;
        return QVariant(map);
    }

    // Called before a container is entered, with the number of containers around it. With a limit
    // of 64, depths 0 to 63 pass, which makes 64 levels; depth 64 is refused. Plain values are not
    // tested, so one may stand inside the deepest container.
    bool tooDeep(int depth) {
        if (depth < maxDepth_)
            return false;
        error = QStringLiteral("the property list nests deeper than %1 levels").arg(maxDepth_);
        return true;
    }

    std::optional<QVariant> rootValue(std::string_view name, bool selfClosing) {
        // Without a visitor, or with a root other than an array, the value is built as a tree in
        // the usual way.
        if (!visitor_ || name != "array")
            return element(name, selfClosing, 0);
        if (!visitArray(selfClosing))
            return std::nullopt;
        visitedArray_ = true;
        // An invalid QVariant inside an optional that holds a value: document() takes it as
        // success and goes on to check the rest of the file.
        return QVariant();
    }

    // A root array, its elements handed to the visitor: dictionaries as their entries (one list,
    // reused from element to element), any other value as it is.
    bool visitArray(bool selfClosing) {
        // This array bypasses element(), so its depth is tested here, and that of its dictionaries
        // below. The limits are the same as when a tree is built.
        if (tooDeep(0))
            return false;
        if (selfClosing)
            return true;
        for (;;) {
            if (!skipMisc(false))
                return false;
            if (closeTag("array"))
                return true;
            std::string_view name;
            bool closing = false;
            if (!openTag(name, closing)) {
                fail("an unterminated array");
                return false;
            }
            if (name == "dict") {
                if (tooDeep(1))
                    return false;
                // Needed for every dictionary: the previous entries may still be there, or the
                // visitor may have moved the vector away and left it in an unspecified state.
                entries_.clear();
                // Entries are appended without a look at earlier keys, so repeated ones stay in
                // the list. The 1 is the depth of the dictionary; its values are read at depth 2.
                if (!dictEntries(closing, 1, [&](QString&& key, QVariant&& value) {
                        entries_.emplace_back(std::move(key), std::move(value));
                    }))
                    return false;
                // The visitor gets a dictionary only after its closing tag was read. Elements
                // handed over earlier cannot be taken back if a later one fails.
                visitor_->dictionary(entries_);
            } else {
                // Any other element, a nested array included, is built completely before it is
                // handed over.
                auto value = element(name, closing, 1);
                if (!value)
                    return false;
                visitor_->element(std::move(*value));
            }
        }
    }

    // The next byte to read. It never passes end_, and each look at a byte from here on is
    // preceded by a test against end_.
    const char* p_;
    const char* end_;
    const int maxDepth_;
    VTPropertyList::ArrayVisitor* const visitor_;
    bool visitedArray_ = false;
    // Used by visitArray() only. Being a member, it can keep its memory from one dictionary to the
    // next.
    VTPropertyList::ArrayVisitor::Entries entries_;
    // Holds the decoded text when textOf() cannot point into the input.
    QByteArray scratch_;
    // The keys seen so far, as raw UTF-8 bytes with their decoded string; at most 64.
    std::vector<std::pair<QByteArray, QString>> keys_;
};

} // namespace

// error is written only on failure and is otherwise left as it was.
std::optional<QVariant> VTPropertyListXmlReader::read(const QByteArray& bytes, int maxDepth, QString* error) {
    Parser parser(bytes, maxDepth);
    auto value = parser.document();
    if (!value && error)
        *error = parser.error.isEmpty() ? QStringLiteral("not a property list") : parser.error;
    return value;
}

VTPropertyList::ArrayResult VTPropertyListXmlReader::readArray(const QByteArray& bytes, int maxDepth,
                                                               VTPropertyList::ArrayVisitor& visitor,
                                                               QString* error) {
    Parser parser(bytes, maxDepth, &visitor);
    // Tests whether there is a result, not what it holds, since a visited array yields an invalid
    // QVariant. On failure the visitor may already have received elements.
    if (!parser.document()) {
        if (error)
            *error = parser.error.isEmpty() ? QStringLiteral("not a property list") : parser.error;
        return VTPropertyList::ArrayResult::Failed;
    }
    // The whole document was read without an error by now. If the flag is not set, the root was
    // something else; its tree was built and is dropped here.
    return parser.visitedArray() ? VTPropertyList::ArrayResult::Read
                                 : VTPropertyList::ArrayResult::NotAnArray;
}
