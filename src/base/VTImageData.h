#pragma once
// A picture as it was downloaded or packaged: the encoded bytes, carried through the core without
// being decoded (decoding needs Qt Gui, which only the edges that show pictures load).
//
// The bytes are kept only when they begin as a PNG, JPEG, GIF, BMP or ICO file does; anything else
// makes a null value, the way a body that is no image decodes to nothing. A value is immutable and
// cheap to copy (the bytes are shared).

#include "base/VTExport.h"

#include <QByteArray>
#include <QSize>
#include <QString>

class VANTLE_EXPORT VTImageData {
public:
    VTImageData() = default;

    // The picture in bytes, or a null value when they are no image of a known format.
    static VTImageData fromEncoded(const QByteArray& bytes);
    // A packaged picture (a resource path); null when it cannot be read.
    static VTImageData fromFile(const QString& path);
    // "PNG", "JPEG", "GIF", "BMP" or "ICO" when data begins as such a file does; null otherwise.
    static const char* formatOf(const QByteArray& data);

    bool isNull() const { return format_ == nullptr; }
    const QByteArray& bytes() const { return bytes_; }
    const char* format() const { return format_; }
    // The width and height the header announces; empty when the header does not say.
    QSize size() const { return size_; }

    bool operator==(const VTImageData& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const VTImageData& other) const { return !(*this == other); }

private:
    QByteArray bytes_;
    const char* format_ = nullptr;
    QSize size_;
};
