// Pictures carried encoded: a body is kept when it begins as a picture of a known format, with the
// size its header announces; anything else is no picture. Runs without Qt Gui (the pictures are
// written out by hand).

#include "base/VTImageData.h"

#include <QTest>

namespace {
// Shifts give the same bytes on every host: 13 becomes 00 00 00 0D.
QByteArray bigEndian32(quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}
QByteArray littleEndian16(quint16 v) {
    const char bytes[2] = {char(v), char(v >> 8)};
    return QByteArray(bytes, 2);
}
// The shifts work on the unsigned value, so a negative number comes out as its two's complement:
// -4 gives FC FF FF FF.
QByteArray littleEndian32(qint32 v) {
    const auto u = quint32(v);
    const char bytes[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
    return QByteArray(bytes, 4);
}

// The IHDR length 13 covers width, height and the five bytes after them (4 + 4 + 5). The last
// literal needs its explicit length because it holds zero bytes. Neither a checksum nor pixels
// follow.
QByteArray png(quint32 width, quint32 height) {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian32(13) + "IHDR" + bigEndian32(width) +
           bigEndian32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
}
// Unlike PNG, GIF stores the width and height low byte first.
QByteArray gif(quint16 width, quint16 height) {
    return "GIF89a" + littleEndian16(width) + littleEndian16(height) + QByteArray(3, '\0');
}
// An APP0 segment, then a baseline frame header.
QByteArray jpeg(quint16 width, quint16 height) {
    // The segment length 00 10 is 16 and counts its own two bytes; with the two markers of two
    // bytes each that makes 20.
    QByteArray data("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    // Length 17 covers its own two bytes, the 08, four bytes of size and the first ten of the
    // twelve filler bytes.
    data += QByteArray("\xff\xc0\x00\x11\x08", 5);
    // A frame header holds the height before the width.
    data += char(height >> 8);
    data += char(height);
    data += char(width >> 8);
    data += char(width);
    data += QByteArray(12, '\x01');
    return data;
}
// The pixel offset 54 is the 14-byte file header plus an info header of 40, which is also the
// whole length of the result: 14 + 12 + 28.
QByteArray bmp(qint32 width, qint32 height, qint32 infoSize = 40) {
    return "BM" + littleEndian32(0) + littleEndian32(0) + littleEndian32(54) + littleEndian32(infoSize) +
           littleEndian32(width) + littleEndian32(height) + QByteArray(28, '\0');
}
} // namespace

class TestImageData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fromEncoded_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::newRow("PNG") << png(30, 20) << QByteArray("PNG") << QSize(30, 20);
        QTest::newRow("JPEG") << jpeg(640, 480) << QByteArray("JPEG") << QSize(640, 480);
        QTest::newRow("GIF") << gif(7, 3) << QByteArray("GIF") << QSize(7, 3);
        QTest::newRow("BMP") << bmp(3, 4) << QByteArray("BMP") << QSize(3, 4);
        // A negative height only says that the rows run from top to bottom, so the size must come
        // out as 4, not -4.
        QTest::newRow("BMP, top-down rows") << bmp(3, -4) << QByteArray("BMP") << QSize(3, 4);
        // The last two of the eight bytes are width and height: 0x10 is 16 and 0x20 is 32. The
        // length is given because the literal begins with a zero byte.
        QTest::newRow("ICO") << QByteArray("\0\0\1\0\1\0\x10\x20", 8) + QByteArray(14, '\0')
                             << QByteArray("ICO") << QSize(16, 32);
        // The signature alone settles the format; the size then stays the invalid default QSize.
        QTest::newRow("a PNG signature and nothing after it")
            << QByteArray("\x89PNG\r\n\x1a\n", 8) << QByteArray("PNG") << QSize();
        // The segment length 4 ends exactly with the data, so the search for a frame header runs
        // out there.
        QTest::newRow("a JPEG without a frame header")
            << QByteArray("\xff\xd8\xff\xe0\x00\x04\x00\x00", 8) << QByteArray("JPEG") << QSize();
        // The segment claims 0x7FFF, or 32767, bytes although the data stops right after the
        // length.
        QTest::newRow("a JPEG segment longer than the data")
            << QByteArray("\xff\xd8\xff\xe0\x7f\xff", 6) << QByteArray("JPEG") << QSize();
        QTest::newRow("an error page") << QByteArray("<html>not found</html>") << QByteArray() << QSize();
        // The letters BM are not enough to make a BMP.
        QTest::newRow("text that begins as a BMP")
            << QByteArray("BMW for sale, low mileage, one owner only") << QByteArray() << QSize();
        QTest::newRow("GIF of an unknown version")
            << QByteArray("GIF90a\x01\x00\x01\x00") << QByteArray() << QSize();
        QTest::newRow("empty") << QByteArray() << QByteArray() << QSize();
    }

    void fromEncoded() {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        const VTImageData image = VTImageData::fromEncoded(data);
        // An empty format in the table stands for no picture and also decides which bytes are
        // expected below.
        QCOMPARE(image.isNull(), format.isEmpty());
        QCOMPARE(QByteArray(image.format()), format);
        QCOMPARE(QByteArray(VTImageData::formatOf(data)), format);
        QCOMPARE(image.size(), size);
        // A picture keeps its bytes as they came; no picture keeps none.
        QCOMPARE(image.bytes(), format.isEmpty() ? QByteArray() : data);
    }

    void equalWhenTheBytesAre() {
        QCOMPARE(VTImageData::fromEncoded(png(2, 2)), VTImageData::fromEncoded(png(2, 2)));
        // The two differ in a single byte, the low one of the height.
        QVERIFY(VTImageData::fromEncoded(png(2, 2)) != VTImageData::fromEncoded(png(2, 3)));
        // Refused data equals a default-constructed object, so nothing of the input is left in it.
        QCOMPARE(VTImageData::fromEncoded("not a picture"), VTImageData());
    }

    void packagedPictures() {
        for (const char* name : {":/images/albumfail.png", ":/images/user.png"}) {
            const VTImageData image = VTImageData::fromFile(QString::fromLatin1(name));
            QVERIFY2(!image.isNull(), name);
            QCOMPARE(QByteArray(image.format()), QByteArray("PNG"));
            // QSize::isEmpty() is true when either side is zero or less, so both must be positive.
            QVERIFY2(!image.size().isEmpty(), name);
        }
        QVERIFY(VTImageData::fromFile(QStringLiteral(":/images/no-such-picture.png")).isNull());
    }
};

QTEST_GUILESS_MAIN(TestImageData)
#include "test_image_data.moc"
