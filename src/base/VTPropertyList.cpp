/*
 * Reads binary or XML property lists into QVariants and writes QVariants as XML. The leading bytes
 * choose the route: a list starting with "bplist00" passes a structure check before libplist or
 * the in-place reader converts its objects, and other content goes to the XML reader. A whole read
 * yields one QVariant tree, while an array read hands the top-level elements to a visitor one at a
 * time. Writing recurses through a writer whose result is used only after the whole value was
 * accepted. Failures put their reason in the caller's error string when one was given.
 */
#include "base/VTPropertyList.h"

#include "base/VTPropertyListWriter.h"
#include "base/VTPropertyListXmlReader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h> // NOLINT(modernize-deprecated-headers): POSIX newlocale, uselocale
#include <memory>
#include <vector>

namespace {

// Seconds between the Unix epoch and 2001-01-01T00:00:00Z, the property list epoch.
constexpr qint64 kPlistEpochOffset = 978307200;

// Callers that don't want the reason pass a null error, so the helpers below can report without
// testing the pointer themselves.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// libplist formats and parses numbers with the C library, which follows the thread's locale; a
// desktop locale with a decimal comma would corrupt reals. The guard pins the calling thread to
// the C locale for the duration of a libplist call.
class CLocaleScope {
public:
    CLocaleScope() {
        // Created once, on first use, and kept for the life of the process. Should creation fail,
        // previous_ stays null and the thread keeps its own locale throughout, the destructor
        // included.
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (cLocale)
            previous_ = uselocale(cLocale);
    }
    ~CLocaleScope() {
        if (previous_)
            uselocale(previous_);
    }
    // A copy would restore the previous locale a second time, possibly after another scope had set
    // its own.
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

struct PlistDeleter {
    // Freeing the root frees the whole tree, so nodes and the text or data pointers taken from
    // them must not outlive the PlistPtr.
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---- binary pre-check --------------------------------------------------------------------------

quint64 readBigEndian(const uchar* p, int size) {
    // Shifts in one byte at a time, most significant first: 01 02 gives 0x0102, or 258. A size
    // above 8 would push the leading bytes out of the result.
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Walks the object table of a "bplist00" file: every offset, object extent and reference must lie
// inside the file, the graph must be acyclic, no deeper than maxDepth, and its expansion into a
// tree (libplist copies shared objects) must stay proportional to the file's size.
bool binaryStructureSound(const QByteArray& bytes, int maxDepth, QString* error) {
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const quint64 n = static_cast<quint64>(bytes.size());
    auto fail = [&](const char* why) {
        setError(error, QStringLiteral("malformed binary property list (%1)").arg(QLatin1String(why)));
        return false;
    };
    // The eight-byte header and the 32-byte trailer must both fit before the trailer is read from
    // the end of the file.
    if (n < 8 + 32)
        return fail("too short");
    const uchar* trailer = d + n - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 numObjects = readBigEndian(trailer + 8, 8);
    const quint64 top = readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = readBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return fail("bad trailer");
    // An object takes at least one byte, so a count above the file size can't be true. This also
    // bounds the vectors allocated below by the size of the input.
    if (numObjects == 0 || numObjects > n || top >= numObjects)
        return fail("bad object count");
    // Dividing the space left avoids the overflow that multiplying the count by offsetSize could
    // cause. With n = 100, a table at 60 and one-byte offsets, at most 100 - 32 - 60 = 8 objects
    // fit.
    if (tableOffset < 8 || tableOffset > n - 32 ||
        numObjects > (n - 32 - tableOffset) / static_cast<quint64>(offsetSize))
        return fail("bad offset table");

    // What the first pass learns about an object, so that the key check and the graph walk need
    // not decode markers again.
    struct Object {
        quint64 start = 0; // first byte of the payload
        quint64 count = 0; // number of references (containers)
        quint64 bytes = 0; // payload length (strings)
        int type = 0;      // the marker's high nibble
        bool dict = false; // references: count keys, then count values
        bool container = false;
    };
    std::vector<Object> objects(static_cast<size_t>(numObjects));
    for (quint64 i = 0; i < numObjects; ++i) {
        const quint64 offset =
            readBigEndian(d + tableOffset + i * static_cast<quint64>(offsetSize), offsetSize);
        // Objects must lie between the header and the offset table; the later bounds are therefore
        // measured against tableOffset and not against the end of the file.
        if (offset < 8 || offset >= tableOffset)
            return fail("object outside the file");
        const uchar marker = d[offset];
        const int type = marker >> 4;
        const int info = marker & 0x0F;
        quint64 pos = offset + 1;
        quint64 count = static_cast<quint64>(info);
        // These types keep a length in the marker's low nibble. The value 0xF means that an
        // integer object follows and holds the real length: 5F 10 14 is an ASCII string of 0x14 =
        // 20 bytes, whose payload starts three bytes after the offset.
        const bool counted =
            type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD;
        if (counted && info == 0x0F) {
            if (pos >= tableOffset)
                return fail("truncated object");
            const uchar intMarker = d[pos];
            const int intSize = 1 << (intMarker & 0x0F);
            if ((intMarker >> 4) != 0x1 || intSize > 8 ||
                pos + 1 + static_cast<quint64>(intSize) > tableOffset)
                return fail("bad length");
            count = readBigEndian(d + pos + 1, intSize);
            pos += 1 + static_cast<quint64>(intSize);
        }
        // Limiting count to the file size keeps the products below from overflowing: the largest,
        // for a dictionary with eight-byte references, is 16 times count.
        if (count > n)
            return fail("bad length");
        quint64 payload = 0;
        Object& object = objects[static_cast<size_t>(i)];
        switch (type) {
        case 0x0:
            payload = 0;
            break;
        case 0x1:
            if (info > 4)
                return fail("bad integer");
            // The low nibble is a power of two: 0x10 is a one-byte integer, 0x13 an eight-byte one
            // and 0x14 the largest accepted, with 16 bytes.
            payload = 1ULL << info;
            break;
        case 0x2:
            if (info != 2 && info != 3)
                return fail("bad real");
            payload = 1ULL << info;
            break;
        case 0x3:
            if (info != 3)
                return fail("bad date");
            payload = 8;
            break;
        case 0x4:
        case 0x5:
            payload = count;
            break;
        case 0x6:
            // The count of a UTF-16 string is in code units of two bytes, not in bytes.
            payload = count * 2;
            break;
        case 0x8:
            // Type 0x8 passes the structure check, since its extent is known, but the conversions
            // later refuse it as an unsupported value type.
            payload = static_cast<quint64>(info) + 1;
            break;
        case 0xA:
        case 0xC:
            object.container = true;
            object.count = count;
            payload = count * static_cast<quint64>(refSize);
            break;
        case 0xD:
            object.container = true;
            object.dict = true;
            object.count = count;
            // A dictionary stores count key references followed by count value references, hence
            // the factor of two.
            payload = 2 * count * static_cast<quint64>(refSize);
            break;
        default:
            return fail("unknown object type");
        }
        // Comparing with the space left, after making sure that pos isn't past the table, keeps
        // the subtraction from wrapping and avoids adding two large numbers.
        if (pos > tableOffset || payload > tableOffset - pos)
            return fail("truncated object");
        object.start = pos;
        object.bytes = payload;
        object.type = type;
    }

    // Dictionary keys must be strings without NUL: libplist asserts (and aborts the process) on
    // any other key.
    for (const Object& object : objects) {
        // This needs a pass of its own after the table is filled, because a key reference may
        // point to an object that comes later in the table.
        if (!object.dict)
            continue;
        for (quint64 k = 0; k < object.count; ++k) {
            const quint64 ref = readBigEndian(d + object.start + k * static_cast<quint64>(refSize), refSize);
            if (ref >= numObjects)
                return fail("reference outside the object table");
            const Object& key = objects[static_cast<size_t>(ref)];
            if (key.type != 0x5 && key.type != 0x6)
                return fail("a dictionary key that is not a string");
            const uchar* text = d + key.start;
            if (key.type == 0x5 && std::memchr(text, 0, static_cast<size_t>(key.bytes)))
                return fail("a NUL byte inside a dictionary key");
            // UTF-16 is checked by whole units: a single zero byte is normal there, as in 00 41
            // for "A", and only a pair of zero bytes is a NUL.
            if (key.type == 0x6)
                for (quint64 i = 0; i + 1 < key.bytes; i += 2)
                    if (text[i] == 0 && text[i + 1] == 0)
                        return fail("a NUL character inside a dictionary key");
        }
    }

    // Depth-first walk with memoised subtree sizes and heights.
    const quint64 sizeCap = n + 1024;
    // InProgress marks the containers now on the stack, so meeting one again means that it
    // contains itself. Done means that size and height are final and can be reused without a
    // second walk.
    enum : uchar { Unvisited, InProgress, Done };
    std::vector<uchar> state(static_cast<size_t>(numObjects), Unvisited);
    std::vector<quint64> size(static_cast<size_t>(numObjects), 0);
    std::vector<int> height(static_cast<size_t>(numObjects), 0);
    // An explicit stack replaces recursion, so the nesting of the input doesn't consume the
    // thread's call stack.
    struct Frame {
        quint64 object;
        quint64 next; // index of the next reference to visit
    };
    std::vector<Frame> stack;
    // Starts the visit of an unvisited object. A scalar is finished at once with size 1 and height
    // 0, while a container gets height 1 and a frame. False means that the depth limit was reached
    // and error is already set.
    auto enter = [&](quint64 index) -> bool {
        const Object& object = objects[static_cast<size_t>(index)];
        if (!object.container) {
            state[static_cast<size_t>(index)] = Done;
            size[static_cast<size_t>(index)] = 1;
            height[static_cast<size_t>(index)] = 0;
            return true;
        }
        // The stack size is the number of containers around this one. With maxDepth 2 the root and
        // one container inside it are accepted and a third level is refused, which matches the
        // depth test in the conversions.
        if (static_cast<int>(stack.size()) >= maxDepth) {
            setError(error, QStringLiteral("the property list nests deeper than %1 levels").arg(maxDepth));
            return false;
        }
        state[static_cast<size_t>(index)] = InProgress;
        size[static_cast<size_t>(index)] = 1;
        height[static_cast<size_t>(index)] = 1;
        stack.push_back({index, 0});
        return true;
    };
    if (!enter(top))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const Object& object = objects[static_cast<size_t>(frame.object)];
        const quint64 refs = object.dict ? object.count * 2 : object.count;
        // With its references used up, the container is final. Its size and height go to the
        // parent now, and not when it was entered, because they were still growing until this
        // point.
        if (frame.next == refs) {
            const quint64 finished = frame.object;
            state[static_cast<size_t>(finished)] = Done;
            stack.pop_back();
            if (!stack.empty()) {
                const quint64 parent = stack.back().object;
                size[static_cast<size_t>(parent)] += size[static_cast<size_t>(finished)];
                if (size[static_cast<size_t>(parent)] > sizeCap)
                    return fail("shared objects expand too far");
                height[static_cast<size_t>(parent)] =
                    std::max(height[static_cast<size_t>(parent)], height[static_cast<size_t>(finished)] + 1);
            }
            continue;
        }
        const quint64 ref =
            readBigEndian(d + object.start + frame.next * static_cast<quint64>(refSize), refSize);
        // Advanced before enter() is called, since pushing a frame may reallocate the stack and
        // leave this reference dangling.
        ++frame.next;
        if (ref >= numObjects)
            return fail("reference outside the object table");
        const uchar childState = state[static_cast<size_t>(ref)];
        if (childState == InProgress)
            return fail("cyclic reference");
        if (childState == Unvisited) {
            const quint64 parent = frame.object; // frame may move when the stack grows
            if (!enter(ref))
                return false;
            // A scalar gets no frame, so nothing will add it to its parent later; it is counted
            // here. A container adds itself when its frame is popped.
            if (!objects[static_cast<size_t>(ref)].container) {
                size[static_cast<size_t>(parent)] += 1;
                if (size[static_cast<size_t>(parent)] > sizeCap)
                    return fail("shared objects expand too far");
            }
            continue;
        }
        // A finished (shared) object: its subtree is copied once more.
        const quint64 parent = frame.object;
        // The finished subtree isn't walked again, so its height stands in for the walk. With
        // maxDepth 3, two open containers and a shared subtree of height 2 would reach level 4 and
        // are refused.
        if (stack.size() + static_cast<size_t>(height[static_cast<size_t>(ref)]) >
            static_cast<size_t>(maxDepth)) {
            setError(error, QStringLiteral("the property list nests deeper than %1 levels").arg(maxDepth));
            return false;
        }
        // Repeated sharing grows quickly: an array naming one scalar twice has size 3, an array
        // naming that array twice has 1 + 3 + 3 = 7, and the next one 15. The cap stops this after
        // few steps, before any copy is made.
        size[static_cast<size_t>(parent)] += size[static_cast<size_t>(ref)];
        if (size[static_cast<size_t>(parent)] > sizeCap)
            return fail("shared objects expand too far");
        height[static_cast<size_t>(parent)] =
            std::max(height[static_cast<size_t>(parent)], height[static_cast<size_t>(ref)] + 1);
    }
    return true;
}

// ---- conversion --------------------------------------------------------------------------------

std::optional<QVariant> toVariant(plist_t node, int depth, int maxDepth, QString* error);

// Hands each item of an array node to visit, in order, until visit answers false; false then. By
// libplist's iterator: looking items up by index walks the list from its start each time.
template <typename Visit> bool forEachArrayItem(plist_t node, Visit&& visit) {
    // The iterator is allocated by libplist and released here with free, also when visit stops the
    // loop early. Items are borrowed from the array and must not be freed. A node that yields no
    // iterator counts as empty.
    plist_array_iter iter = nullptr;
    plist_array_new_iter(node, &iter);
    if (!iter)
        return true;
    bool ok = true;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, iter, &item);
        if (!item)
            break;
        if (!visit(item)) {
            ok = false;
            break;
        }
    }
    std::free(iter);
    return ok;
}

// The entries of a dictionary node at depth, in the node's order, appended to entries.
bool dictEntries(plist_t node, int depth, int maxDepth, VTPropertyList::ArrayVisitor::Entries& entries,
                 QString* error) {
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    if (!iter)
        return true;
    bool ok = true;
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        if (!item) {
            std::free(key);
            break;
        }
        // On a failed conversion error is already set, and entries keeps what was appended before
        // it, so the caller has to discard them.
        auto value = toVariant(item, depth + 1, maxDepth, error);
        QString keyText = QString::fromUtf8(key ? key : "");
        // Unlike the item, the key is a copy that the caller owns. It is released before the value
        // is tested, so both ways out of the loop free it.
        std::free(key);
        if (!value) {
            ok = false;
            break;
        }
        entries.emplace_back(std::move(keyText), std::move(*value));
    }
    std::free(iter);
    return ok;
}

// Converts a libplist node and, by recursion, its children into a QVariant that shares no memory
// with the tree. The depth argument counts the containers around the node, 0 for the root. An
// array or dictionary at maxDepth leaves the switch by break and reaches the depth error at the
// end; the other cases return directly.
std::optional<QVariant> toVariant(plist_t node, int depth, int maxDepth, QString* error) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // libplist keeps negative integers in two's complement.
        return QVariant(static_cast<qlonglong>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // The explicit length keeps text after an embedded NUL, which a plain C string conversion
        // would cut off.
        return QVariant(QString::fromUtf8(text ? text : "", static_cast<qsizetype>(text ? length : 0)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        // Makes a copy, because the pointer belongs to the node and dies with the tree.
        return QVariant(QByteArray(data ? data : "", static_cast<qsizetype>(data ? length : 0)));
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist splits the date into whole seconds and a positive microsecond remainder that
        // carries the sign of the seconds.
        qint64 msecs = static_cast<qint64>(sec) * 1000;
        // For 1.5 seconds before the 2001 epoch, sec is -1 and usec 500000: -1000 - 500 gives
        // -1500 ms. Adding the remainder instead would give -500.
        msecs += sec < 0 ? -(usec / 1000) : usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(msecs + kPlistEpochOffset * 1000, Qt::UTC));
    }
    case PLIST_ARRAY: {
        if (depth >= maxDepth)
            break;
        QVariantList list;
        list.reserve(static_cast<qsizetype>(plist_array_get_size(node)));
        const bool ok = forEachArrayItem(node, [&](plist_t item) {
            auto value = toVariant(item, depth + 1, maxDepth, error);
            if (value)
                list.append(std::move(*value));
            return value.has_value();
        });
        if (!ok)
            return std::nullopt;
        return QVariant(list);
    }
    case PLIST_DICT: {
        if (depth >= maxDepth)
            break;
        VTPropertyList::ArrayVisitor::Entries entries;
        if (!dictEntries(node, depth, maxDepth, entries, error))
            return std::nullopt;
        // The map sorts by key and holds one value per key, so the order of the entries is lost
        // and the last of several equal keys wins.
        QVariantMap map;
        for (auto& [key, value] : entries)
            map.insert(key, value);
        return QVariant(map);
    }
    default:
        setError(error, QStringLiteral("the property list holds an unsupported value type"));
        return std::nullopt;
    }
    setError(error, QStringLiteral("the property list nests deeper than %1 levels").arg(maxDepth));
    return std::nullopt;
}

// ---- XML writer --------------------------------------------------------------------------------

bool writeValue(VTPropertyListWriter& writer, const QVariant& value, QString* error) {
    // Writes one value and, by recursion, its contents. On false the writer may be left with open
    // containers and a partial document, so callers must drop it and not finish it.
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        // Tested before the container is opened. The limit also ends the recursion for very deep
        // values.
        if (writer.depth() >= VTPropertyList::kMaxDepth) {
            setError(error,
                     QStringLiteral("the value nests deeper than %1 levels").arg(VTPropertyList::kMaxDepth));
            return false;
        }
        break;
    default:
        break;
    }
    switch (type) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // Keys in sorted order, whatever the container.
        const QVariantMap map = type == QMetaType::QVariantMap ? value.toMap() : [&] {
            // A hash has no fixed order between runs; going through a map makes equal values give
            // the same document.
            QVariantMap sorted;
            const QVariantHash hash = value.toHash();
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                sorted.insert(it.key(), it.value());
            return sorted;
        }();
        writer.beginDict();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writer.key(it.key());
            if (!writeValue(writer, it.value(), error))
                return false;
        }
        writer.endDict();
        return true;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        writer.beginArray();
        // toList also turns a QStringList into a list of string variants, so both types share this
        // loop.
        const QVariantList list = value.toList();
        for (const QVariant& item : list)
            if (!writeValue(writer, item, error))
                return false;
        writer.endArray();
        return true;
    }
    case QMetaType::QString:
        writer.string(value.toString());
        return true;
    case QMetaType::Bool:
        writer.boolean(value.toBool());
        return true;
    // Signed and unsigned types take separate routes, because a ULongLong above
    // 9223372036854775807 would turn negative if it went through toLongLong.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        writer.integer(value.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        writer.unsignedInteger(value.toULongLong());
        return true;
    case QMetaType::Double:
        writer.real(value.toDouble());
        return true;
    case QMetaType::Float:
        writer.real(static_cast<double>(value.toFloat()));
        return true;
    case QMetaType::QDateTime:
        if (!writer.date(value.toDateTime())) {
            setError(error, QStringLiteral("a date cannot be written"));
            return false;
        }
        return true;
    case QMetaType::QByteArray:
        writer.data(value.toByteArray());
        return true;
    default:
        // An invalid QVariant ends here too. Its type has no name, hence the substitute in the
        // message.
        setError(error,
                 QStringLiteral("a value of type %1 cannot be written to a property list")
                     .arg(QLatin1String(value.metaType().name() ? value.metaType().name() : "invalid")));
        return false;
    }
}

} // namespace

namespace {

// Reads the objects of a "bplist00" list that binaryStructureSound accepted (so every offset,
// extent and reference lies inside the file, and the graph is acyclic and shallow) straight from
// its bytes, as libplist would convert them: the import walks a list of 300 000 songs without a
// tree of millions of nodes to build and free.
class BinaryReader {
public:
    // Keeps a plain pointer into bytes, so the array must outlive the reader and stay unmodified.
    // The list must have passed binaryStructureSound first: the methods here do no bounds checks,
    // and a size below 32 would already wrap the trailer's position.
    explicit BinaryReader(const QByteArray& bytes)
        : d_(reinterpret_cast<const uchar*>(bytes.constData())), n_(static_cast<quint64>(bytes.size())) {
        const uchar* trailer = d_ + n_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        top_ = readBigEndian(trailer + 16, 8);
        table_ = readBigEndian(trailer + 24, 8);
    }

    quint64 top() const { return top_; }
    int type(quint64 object) const { return d_[offset(object)] >> 4; }
    // A container's references (keys first for a dictionary), in order.
    quint64 count(quint64 object, quint64* refs) const {
        // length() moves pos from the marker to the payload, which for a container is its first
        // reference. For a dictionary the result counts the entries, so twice as many references
        // follow.
        quint64 pos = offset(object);
        const quint64 n = length(pos);
        *refs = pos;
        return n;
    }
    // Takes the position that count() stored in refs, not an object number. With two-byte
    // references, number 3 starts 6 bytes after it.
    quint64 ref(quint64 refs, quint64 i) const { return readBigEndian(d_ + refs + i * refSize_, refSize_); }

    // The object as toVariant gives libplist's node of it; nullopt with error otherwise.
    std::optional<QVariant> value(quint64 object, int depth, int maxDepth, QString* error) const {
        quint64 pos = offset(object);
        const uchar marker = d_[pos];
        const int info = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            // Type 0x0 covers several one-byte objects told apart by the low nibble; just the two
            // booleans, 8 for false and 9 for true, have a value here.
            if (info == 0x8 || info == 0x9)
                return QVariant(info == 0x9);
            setError(error, QStringLiteral("the file is not a property list"));
            return std::nullopt;
        case 0x1: {
            // libplist keeps the low 64 bits of a 16-byte integer, negative ones in two's complement.
            const int size = 1 << info;
            // For 16 bytes the first eight are skipped. Shorter integers are filled with zeros and
            // not sign-extended: a single byte FF gives 255, while eight bytes of FF give -1.
            const quint64 value = readBigEndian(d_ + pos + 1 + (size > 8 ? size - 8 : 0), std::min(size, 8));
            return QVariant(static_cast<qlonglong>(value));
        }
        case 0x2:
            return QVariant(realAt(pos + 1, info));
        case 0x3: {
            // As libplist's seconds and microseconds, which toVariant reads.
            const double seconds = realAt(pos + 1, 3);
            const double whole = std::trunc(seconds);
            // The clamp brings the seconds into the 32-bit range before the cast, since converting
            // a double outside the range of the target type is undefined.
            const qint64 sec = static_cast<qint32>(std::clamp(whole, -2147483648.0, 2147483647.0));
            const qint64 usec = static_cast<qint64>(std::fabs((seconds - whole) * 1000000.0));
            // A date of -1.25 seconds gives sec = -1 and usec = 250000, so msecs is -1000 - 250 =
            // -1250, counted from 2001 until the epoch offset is added below.
            qint64 msecs = sec * 1000 + (sec < 0 ? -(usec / 1000) : usec / 1000);
            return QVariant(QDateTime::fromMSecsSinceEpoch(msecs + kPlistEpochOffset * 1000, Qt::UTC));
        }
        case 0x4: {
            // The length has to be taken in a statement of its own, because the call also moves
            // pos to the first data byte, which the next line uses.
            const quint64 n = length(pos);
            return QVariant(QByteArray(reinterpret_cast<const char*>(d_ + pos), static_cast<qsizetype>(n)));
        }
        case 0x5:
        case 0x6:
            return QVariant(text(object));
        case 0xA:
        case 0xC: {
            if (depth >= maxDepth)
                break;
            quint64 refs = 0;
            const quint64 n = count(object, &refs);
            QVariantList list;
            // The reservation can't run away: a reference takes at least one byte of the file, and
            // the structure check confirmed that all n are there.
            list.reserve(static_cast<qsizetype>(n));
            for (quint64 i = 0; i < n; ++i) {
                auto item = value(ref(refs, i), depth + 1, maxDepth, error);
                if (!item)
                    return std::nullopt;
                list.append(std::move(*item));
            }
            return QVariant(list);
        }
        case 0xD: {
            if (depth >= maxDepth)
                break;
            VTPropertyList::ArrayVisitor::Entries entries;
            // Equal keys are still separate in entries; the map built below keeps the last one, as
            // in toVariant.
            if (!dictionary(object, depth, maxDepth, entries, error))
                return std::nullopt;
            QVariantMap map;
            for (auto& [key, item] : entries)
                map.insert(key, item);
            return QVariant(map);
        }
        default:
            setError(error, QStringLiteral("the property list holds an unsupported value type"));
            return std::nullopt;
        }
        setError(error, QStringLiteral("the property list nests deeper than %1 levels").arg(maxDepth));
        return std::nullopt;
    }

    // A dictionary's entries in the file's order, appended to entries.
    bool dictionary(quint64 object, int depth, int maxDepth, VTPropertyList::ArrayVisitor::Entries& entries,
                    QString* error) const {
        // Keys and values sit in two runs of n references, so entry i has its key at i and its
        // value at n + i. With n = 3, entry 1 uses references 1 and 4. The keys can go straight to
        // text() because the structure check admitted only strings as keys. On failure entries may
        // hold the ones read so far.
        quint64 refs = 0;
        const quint64 n = count(object, &refs);
        for (quint64 i = 0; i < n; ++i) {
            auto item = value(ref(refs, n + i), depth + 1, maxDepth, error);
            if (!item)
                return false;
            entries.emplace_back(text(ref(refs, i)), std::move(*item));
        }
        return true;
    }

private:
    quint64 offset(quint64 object) const {
        // The table holds one offset of offsetSize_ bytes per object, so finding an object costs a
        // single read, wherever it lies in the file.
        return readBigEndian(d_ + table_ + object * static_cast<quint64>(offsetSize_), offsetSize_);
    }
    // The length of the object whose marker is at pos; pos moves to its payload.
    quint64 length(quint64& pos) const {
        const int info = d_[pos] & 0x0F;
        ++pos;
        if (info != 0x0F)
            return static_cast<quint64>(info);
        // Reads the long form. For 5F 10 14, pos is now at 10: size is 1 << 0 = 1, n is 0x14 = 20,
        // and pos moves on by 2 to the first character.
        const int size = 1 << (d_[pos] & 0x0F);
        const quint64 n = readBigEndian(d_ + pos + 1, size);
        pos += 1 + static_cast<quint64>(size);
        return n;
    }
    double realAt(quint64 pos, int info) const {
        // For info 2 this reads four bytes and for info 3 eight. The bits are assembled in an
        // integer first and then copied with memcpy, which works on either host byte order and
        // needs no aligned pointer into the file.
        const quint64 bits = readBigEndian(d_ + pos, 1 << info);
        if (info == 2) {
            float value = 0;
            const auto narrow = static_cast<quint32>(bits);
            std::memcpy(&value, &narrow, sizeof value);
            return value;
        }
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // An ASCII (taken as UTF-8, as libplist hands it on) or UTF-16 string; a surrogate without its
    // pair is left out, as libplist's conversion to UTF-8 leaves it.
    QString text(quint64 object) const {
        quint64 pos = offset(object);
        const bool wide = (d_[pos] >> 4) == 0x6;
        const quint64 n = length(pos);
        const char* bytes = reinterpret_cast<const char*>(d_ + pos);
        if (!wide)
            return QString::fromUtf8(bytes, static_cast<qsizetype>(n));
        // The buffer starts with room for all n units and is filled without growing. As kept
        // advances at most once per input unit, it can't pass the end.
        QString out(static_cast<qsizetype>(n), Qt::Uninitialized);
        QChar* units = out.data();
        qsizetype kept = 0;
        auto unit = [&](quint64 i) {
            return static_cast<char16_t>((d_[pos + 2 * i] << 8) | d_[pos + 2 * i + 1]);
        };
        for (quint64 i = 0; i < n; ++i) {
            const QChar c(unit(i));
            // For D83D DE00 both units are kept and i skips the second. For D83D 0041 the first
            // unit has no partner and is dropped, leaving "A".
            if (c.isHighSurrogate() && i + 1 < n && QChar(unit(i + 1)).isLowSurrogate()) {
                units[kept++] = c;
                units[kept++] = QChar(unit(++i));
            } else if (!c.isSurrogate()) {
                units[kept++] = c;
            }
        }
        // Cuts off the uninitialised tail that remains when lone surrogates were left out.
        out.truncate(kept);
        return out;
    }

    // Borrowed from the QByteArray given to the constructor, not owned.
    const uchar* d_;
    quint64 n_;
    int offsetSize_ = 1;
    int refSize_ = 1;
    quint64 top_ = 0;
    quint64 table_ = 0;
};

} // namespace

namespace {

// The tree libplist makes of a "bplist00" list, once its structure was found sound; null with
// the reason in error otherwise.
PlistPtr binaryTree(const QByteArray& bytes, int maxDepth, QString* error) {
    // Must come before libplist sees the bytes: a list with a key that isn't a string would abort
    // the process there and not return an error.
    if (!binaryStructureSound(bytes, maxDepth, error))
        return nullptr;
    plist_t root = nullptr;
    {
        CLocaleScope locale;
        // The cast keeps the full size only up to 4294967295 bytes; fromData refuses anything
        // longer before calling this function.
        plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    }
    // Takes ownership before the null test, so the tree is freed on whichever path the caller
    // takes.
    PlistPtr owner(root);
    if (!root)
        setError(error, QStringLiteral("the file is not a property list"));
    return owner;
}

} // namespace

std::optional<QVariant> VTPropertyList::fromData(const QByteArray& bytes, QString* error, int maxDepth) {
    if (bytes.isEmpty()) {
        setError(error, QStringLiteral("the file is empty"));
        return std::nullopt;
    }
    // libplist takes the size as a 32-bit number, and a larger one would be cut short in the cast.
    // The limit holds for XML as well, since it is tested before the format is known.
    if (bytes.size() > static_cast<qsizetype>(std::numeric_limits<uint32_t>::max())) {
        setError(error, QStringLiteral("the file is too large"));
        return std::nullopt;
    }
    // No test for an XML header is made here: whatever lacks the binary signature is left for the
    // XML reader to accept or refuse.
    if (!bytes.startsWith("bplist00"))
        return VTPropertyListXmlReader::read(bytes, maxDepth, error);
    const PlistPtr root = binaryTree(bytes, maxDepth, error);
    if (!root)
        return std::nullopt;
    return toVariant(root.get(), 0, maxDepth, error);
}

namespace {

// The bytes of a regular file of at most maxBytes.
std::optional<QByteArray> readBytes(const QString& path, QString* error, qint64 maxBytes) {
    // The tests on the file info turn away missing files, directories and oversized files before
    // anything is opened. They describe one moment, so the size is checked again on the bytes
    // really read.
    const QFileInfo info(path);
    if (!info.exists()) {
        setError(error, QStringLiteral("the file does not exist"));
        return std::nullopt;
    }
    if (!info.isFile()) {
        setError(error, QStringLiteral("not a regular file"));
        return std::nullopt;
    }
    if (info.size() > maxBytes) {
        setError(error, QStringLiteral("the file is larger than %1 bytes").arg(maxBytes));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    // Read in chunks, one byte past the limit at most, so a file that grew since the check is
    // still refused; a buffer of the whole limit is never asked for.
    constexpr qint64 kChunkBytes = 1024 * 1024;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(std::min<qint64>(info.size(), maxBytes) + 1));
    while (bytes.size() <= maxBytes) {
        // The extra byte is what reveals a file that is too long. With maxBytes 10 and a file of
        // 12 bytes, 11 are read, the loop ends and the size test below refuses it.
        const QByteArray chunk = file.read(std::min<qint64>(kChunkBytes, maxBytes + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
    }
    if (bytes.size() > maxBytes) {
        setError(error, QStringLiteral("the file is larger than %1 bytes").arg(maxBytes));
        return std::nullopt;
    }
    // An empty chunk means either the end of the file or a read error; this test tells them apart,
    // so a partly read file isn't returned as complete.
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<QVariant> VTPropertyList::readFile(const QString& path, QString* error, qint64 maxBytes) {
    const auto bytes = readBytes(path, error, maxBytes);
    if (!bytes)
        return std::nullopt;
    return fromData(*bytes, error);
}

VTPropertyList::ArrayResult VTPropertyList::readArrayFile(const QString& path, ArrayVisitor& visitor,
                                                          QString* error, qint64 maxBytes) {
    const auto bytes = readBytes(path, error, maxBytes);
    if (!bytes)
        return ArrayResult::Failed;
    // Leaves out both binary lists and the inputs that fromData refuses by size, so that those get
    // their error text from one place.
    const bool xml = !bytes->isEmpty() && !bytes->startsWith("bplist00") &&
                     bytes->size() <= static_cast<qsizetype>(std::numeric_limits<uint32_t>::max());
    if (xml)
        return VTPropertyListXmlReader::readArray(*bytes, kMaxDepth, visitor, error);
    if (!bytes->startsWith("bplist00")) {
        fromData(*bytes, error); // an empty file, or one too large for either reader: refused
        return ArrayResult::Failed;
    }
    // A binary list is checked whole first (its objects lie anywhere in the file); its elements are
    // then read from the bytes and handed over one at a time, so only the file and one element are
    // held.
    if (!binaryStructureSound(*bytes, kMaxDepth, error))
        return ArrayResult::Failed;
    const BinaryReader reader(*bytes);
    const int rootType = reader.type(reader.top());
    // Objects of type 0x0, booleans included, are refused as a root here, whereas other roots that
    // aren't arrays give NotAnArray and leave error unset.
    if (rootType == 0x0) {
        setError(error, QStringLiteral("the file is not a property list"));
        return ArrayResult::Failed;
    }
    if (rootType != 0xA && rootType != 0xC)
        return ArrayResult::NotAnArray;
    quint64 refs = 0;
    const quint64 count = reader.count(reader.top(), &refs);
    // Shared by all elements and cleared for each dictionary, which spares a new allocation per
    // element. The visitor gets a reference to this buffer, whose contents change with the next
    // dictionary.
    ArrayVisitor::Entries entries;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 item = reader.ref(refs, i);
        if (reader.type(item) != 0xD) {
            // The depth is 1 because the root array already counts as one level, just as if the
            // whole list had been converted from depth 0.
            auto value = reader.value(item, 1, kMaxDepth, error);
            if (!value)
                return ArrayResult::Failed;
            visitor.element(std::move(*value));
            continue;
        }
        entries.clear();
        // A failure at a later element comes after the earlier ones were handed over, so a visitor
        // must be ready to drop what it received when the result is Failed.
        if (!reader.dictionary(item, 1, kMaxDepth, entries, error))
            return ArrayResult::Failed;
        // Dictionaries reach the visitor as entries in file order, with repeated keys still
        // present, and not as a sorted map.
        visitor.dictionary(entries);
    }
    return ArrayResult::Read;
}

std::optional<QByteArray> VTPropertyList::toXml(const QVariant& value, QString* error) {
    VTPropertyListWriter writer;
    // A refused value ends here, so a half-built document isn't finished or returned.
    if (!writeValue(writer, value, error))
        return std::nullopt;
    return writer.finish();
}

bool VTPropertyList::writeXmlFile(const QString& path, const QVariant& value, QString* error) {
    VTPropertyListWriter writer;
    // The whole value is converted before writeFile is called, so a value that can't be written
    // leaves the file at path as it was.
    if (!writeValue(writer, value, error))
        return false;
    return writer.writeFile(path, error);
}
