/*
 * Recognises an encoded picture by its leading bytes and reads its pixel size from the header,
 * without decoding the picture. formatOf runs first and headerSize relies on its checks, so not
 * every read there has a length test of its own. Bytes of an unknown format are dropped; a known
 * format whose size cannot be read keeps its bytes with an invalid size.
 */
#include "base/VTImageData.h"

#include <QFile>

namespace {
// Putting the value together byte by byte works at any alignment and on any host byte order. The
// caller makes sure that four bytes are there.
quint32 bigEndian32(const QByteArray& data, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}
quint16 bigEndian16(const QByteArray& data, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
    return quint16(p[0] << 8 | p[1]);
}
quint16 littleEndian16(const QByteArray& data, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
    return quint16(p[1] << 8 | p[0]);
}
qint32 littleEndian32(const QByteArray& data, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
    return qint32(quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | quint32(p[0]));
}

// The size in a JPEG's first start-of-frame segment; empty when the markers do not lead to one
// within the data.
QSize jpegSize(const QByteArray& data) {
    // Skips the two-byte start-of-image marker, which formatOf has already matched.
    qsizetype at = 2;
    // Each round needs four bytes: 0xff, the marker and the two-byte length.
    while (at + 4 <= data.size()) {
        if (uchar(data[at]) != 0xff)
            return {};
        const uchar marker = uchar(data[at + 1]);
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        // Start-of-image, restart and TEM markers stand alone, with no length after them.
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const quint16 length = bigEndian16(data, at + 2);
        // The length counts its own two bytes, so a smaller value is malformed.
        if (length < 2)
            return {};
        // 0xc4, 0xc8 and 0xcc lie in the same range but start no frame: they mark Huffman tables,
        // a reserved code and arithmetic coding conditions.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            // Marker, length and one precision byte come before the height at +5 and the width at
            // +7, so the segment must reach nine bytes. QSize takes the width first.
            if (at + 9 > data.size())
                return {};
            return QSize(bigEndian16(data, at + 7), bigEndian16(data, at + 5));
        }
        // The length leaves out the marker's two bytes: a segment at 2 with length 16 leads to 20.
        at += 2 + length;
    }
    return {};
}

QSize headerSize(const QByteArray& data, const char* format) {
    const QByteArray name(format);
    // The top bit of each PNG dimension is masked off so that the conversion to int cannot give a
    // negative size.
    if (name == "PNG") {
        // The IHDR chunk comes first: width and height at bytes 16 and 20.
        if (data.size() >= 24 && data.mid(12, 4) == "IHDR")
            return QSize(int(bigEndian32(data, 16) & 0x7fffffff), int(bigEndian32(data, 20) & 0x7fffffff));
    } else if (name == "GIF") {
        if (data.size() >= 10)
            return QSize(littleEndian16(data, 6), littleEndian16(data, 8));
    } else if (name == "JPEG") {
        return jpegSize(data);
    } else if (name == "BMP") {
        // BITMAPINFOHEADER and later: signed 32-bit width and height (negative height: top down).
        if (littleEndian32(data, 14) >= 40)
            return QSize(qAbs(littleEndian32(data, 18)), qAbs(littleEndian32(data, 22)));
    } else if (name == "ICO") {
        // The first entry; 0 stands for 256.
        if (data.size() >= 8) {
            const int width = uchar(data[6]) ? uchar(data[6]) : 256;
            const int height = uchar(data[7]) ? uchar(data[7]) : 256;
            return QSize(width, height);
        }
    }
    return {};
}
} // namespace

const char* VTImageData::formatOf(const QByteArray& data) {
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "PNG";
    if (data.startsWith("\xff\xd8\xff"))
        return "JPEG";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "GIF";
    // 26 bytes reach to the end of the height field at 22, which headerSize reads without a test
    // of its own.
    if (data.startsWith("BM") && data.size() >= 26) {
        // The sizes of the known info headers, so that a text beginning with "BM" is no picture.
        switch (littleEndian32(data, 14)) {
        // The 12-byte header counts as BMP, but headerSize reads sizes only from headers of 40
        // bytes or more and gives none for it.
        case 12:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            return "BMP";
        default:
            break;
        }
    }
    // 22 bytes are the 6-byte header and one 16-byte entry. Bytes 4 and 5 hold the number of
    // pictures, which must not be zero. The explicit length 4 is needed because the literal begins
    // with a null byte.
    if (data.size() >= 22 && data.startsWith(QByteArray("\0\0\1\0", 4)) &&
        (uchar(data[4]) | uchar(data[5])) != 0)
        return "ICO";
    return nullptr;
}

VTImageData VTImageData::fromEncoded(const QByteArray& bytes) {
    VTImageData image;
    image.format_ = formatOf(bytes);
    if (image.format_) {
        image.bytes_ = bytes;
        image.size_ = headerSize(bytes, image.format_);
    }
    return image;
}

VTImageData VTImageData::fromFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives the same empty image as bytes of an unknown format.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromEncoded(file.readAll());
}
