#pragma once
// A strict, bounded reader of XML property lists (Apple's format) straight into QVariant values.
//
// It knows only what property lists use: the XML declaration, a DOCTYPE without internal subset,
// comments, <plist> and the value elements, the five predefined entities and character
// references, CDATA in texts. Anything else, mismatched tags, a bad number, date or base64 text,
// or nesting deeper than maxDepth is an error with a reason; nothing recurses deeper than maxDepth.
// Not thread-affine: each call uses its own state.

#include "base/VTExport.h"
#include "base/VTPropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

class VANTLE_EXPORT VTPropertyListXmlReader {
public:
    VTPropertyListXmlReader() = delete;

    static std::optional<QVariant> read(const QByteArray& bytes, int maxDepth, QString* error);
    // The same checks, with a root array's elements handed to visitor as they are read (see
    // VTPropertyList::readArrayFile).
    static VTPropertyList::ArrayResult readArray(const QByteArray& bytes, int maxDepth,
                                                 VTPropertyList::ArrayVisitor& visitor, QString* error);
};
