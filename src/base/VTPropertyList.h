#pragma once
// Property lists (Apple's XML and binary formats) as QVariant trees.
//
// Reading accepts XML (VTPropertyListXmlReader) and binary ("bplist00", libplist) property lists
// and maps them to:
//   dict → QVariantMap, array → QVariantList, string → QString, integer → qlonglong,
//   real → double, bool → bool, date → QDateTime (UTC), data → QByteArray.
// Input is treated as untrusted: it is checked for size, nesting depth and (binary) structure before
// it is converted, so a truncated, cyclic, shared-subtree or hostile file gives an error, never a
// crash or an unbounded allocation.
//
// Writing produces an XML property list (version 1.0) from the same types (QVariantHash, QStringList,
// int, uint, qulonglong and float are accepted too). Dates are written to the second, as Apple does.
//
// Every operation may be called from any thread.

#include "base/VTExport.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

class VANTLE_EXPORT VTPropertyList {
public:
    VTPropertyList() = delete;

    // Deepest nesting of arrays and dictionaries accepted when reading (the root container is 1).
    static constexpr int kMaxDepth = 64;
    // Largest file readFile() accepts.
    static constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;

    // Parses bytes as a binary or XML property list. nullopt on any failure, with a reason in error.
    static std::optional<QVariant> fromData(const QByteArray& bytes, QString* error = nullptr,
                                            int maxDepth = kMaxDepth);
    // Reads a regular file of at most maxBytes and parses it.
    static std::optional<QVariant> readFile(const QString& path, QString* error = nullptr,
                                            qint64 maxBytes = kMaxFileBytes);

    // Takes the elements of a root array one at a time, in order (readArrayFile).
    class ArrayVisitor {
    public:
        // One dictionary's entries in file order. A key that repeats appears again; the last one
        // counts, as in a QVariantMap. Valid during the call only: the visitor may move out of it.
        using Entries = std::vector<std::pair<QString, QVariant>>;
        virtual void dictionary(Entries& entries) = 0;
        // An element that is not a dictionary.
        virtual void element(QVariant&& value) = 0;

    protected:
        ~ArrayVisitor() = default;
    };
    enum class ArrayResult { Failed, NotAnArray, Read };
    // Reads a file as readFile() does and hands the elements of its root array to visitor, without
    // building the array or its dictionaries (an XML list is handed over while it is read; a binary
    // one, once its structure was checked, is read from its bytes without libplist's tree). The
    // file is checked to its end only after its first elements went out: act on what the visitor
    // was given only when the answer is Read. Failed gives the reason in error; NotAnArray: a sound
    // property list whose root is something else, and nothing was visited.
    static ArrayResult readArrayFile(const QString& path, ArrayVisitor& visitor, QString* error = nullptr,
                                     qint64 maxBytes = kMaxFileBytes);

    // The XML form of value; nullopt when value holds a type a property list cannot carry
    // (an invalid QVariant among them) or nests deeper than kMaxDepth.
    static std::optional<QByteArray> toXml(const QVariant& value, QString* error = nullptr);
    // Writes the XML form atomically: the target is either left as it was or holds the whole new file.
    static bool writeXmlFile(const QString& path, const QVariant& value, QString* error = nullptr);
};
