// Pictures are read with the format their first bytes announce; anything else still decodes as
// Qt finds it, and data that is no picture gives a null image.

#include "platform/image/VTImageFormat.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <optional>

namespace {
// Fills one solid colour and lets Qt's own writer for the named format produce the bytes, so the
// rows need no picture files.
QByteArray encoded(const char* format, const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}
} // namespace

class TestImageFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The size column also says whether a picture is expected: QSize() is -1 by -1 and so invalid,
    // which stands for a null image. An empty announced value stands for no recognised format.
    void decode_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("announced");
        QTest::addColumn<QSize>("size");
        QTest::newRow("PNG") << encoded("PNG", QSize(7, 5)) << QByteArray("PNG") << QSize(7, 5);
        QTest::newRow("JPEG") << encoded("JPEG", QSize(16, 8)) << QByteArray("JPEG") << QSize(16, 8);
        QTest::newRow("BMP") << encoded("BMP", QSize(3, 4)) << QByteArray("BMP") << QSize(3, 4);
        QTest::newRow("PPM, found by Qt") << encoded("PPM", QSize(3, 4)) << QByteArray() << QSize(3, 4);
        QTest::newRow("no picture") << QByteArray("<html>not found</html>") << QByteArray() << QSize();
        // Recognition and decoding are separate steps: eight signature bytes are enough for of to
        // answer PNG, while decode must still give a null image.
        QTest::newRow("a PNG signature and nothing after it")
            << QByteArray("\x89PNG\r\n\x1a\n", 8) << QByteArray("PNG") << QSize();
        QTest::newRow("empty") << QByteArray() << QByteArray() << QSize();
    }

    void decode() {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, announced);
        QFETCH(QSize, size);
        // Wrapping the result turns a null pointer into an empty array, which compares equal to
        // the empty announced value.
        QCOMPARE(QByteArray(VTImageFormat::of(data)), announced);
        const QImage image = VTImageFormat::decode(data);
        QCOMPARE(image.isNull(), !size.isValid());
        // A null image has size 0 by 0, which differs from QSize(), so only rows with a picture
        // compare sizes.
        if (size.isValid())
            QCOMPARE(image.size(), size);
    }

    void gifIsAnnounced() {
        QCOMPARE(QByteArray(VTImageFormat::of("GIF89a......")), QByteArray("GIF"));
        QCOMPARE(QByteArray(VTImageFormat::of("GIF87a......")), QByteArray("GIF"));
        // Compared without the wrapper, so an empty string would not pass for a null pointer.
        QCOMPARE(VTImageFormat::of("GIF90a"), nullptr);
    }

    void packagedPngs() {
        QVERIFY(!VTImageFormat::png(QStringLiteral(":/images/albumfail.png")).isNull());
        QVERIFY(!VTImageFormat::png(QStringLiteral(":/images/user.png")).isNull());
        QVERIFY(VTImageFormat::png(QStringLiteral(":/images/no-such-picture.png")).isNull());
    }

    // What the notification backend sends: RGBA rows, not premultiplied, at most maxSide a side.
    void pixels_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("maxSide");
        QTest::addColumn<QSize>("sent");
        QTest::newRow("small enough") << QSize(8, 4) << 256 << QSize(8, 4);
        // The longer side sets the scale: 512 to 256 halves both sides, so 128 becomes 64.
        QTest::newRow("wide, scaled down") << QSize(512, 128) << 256 << QSize(256, 64);
        QTest::newRow("tall, scaled down") << QSize(100, 400) << 200 << QSize(50, 200);
    }

    void pixels() {
        QFETCH(QSize, size);
        QFETCH(int, maxSide);
        QFETCH(QSize, sent);
        QImage image(size, QImage::Format_ARGB32);
        // Half-transparent red tells the two alpha forms apart: premultiplied, the red byte would
        // be about 128 instead of 255.
        image.fill(QColor(255, 0, 0, 128));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const std::optional<VTImagePixels> pixels =
            VTImageFormat::pixels(VTImageData::fromEncoded(bytes), maxSide);
        QVERIFY(pixels);
        QCOMPARE(QSize(pixels->width, pixels->height), sent);
        // Rows may be padded beyond four bytes a pixel, so the buffer size is checked against
        // bytesPerLine and not the width.
        QVERIFY(pixels->bytesPerLine >= 4 * pixels->width);
        QCOMPARE(pixels->rgba.size(), qsizetype(pixels->bytesPerLine) * pixels->height);
        // The explicit length is needed because the expected pixel contains zero bytes, at which a
        // plain C string would end.
        QCOMPARE(pixels->rgba.left(4), QByteArray("\xff\x00\x00\x80", 4));
    }

    void pixelsOfWhatDoesNotDecode() {
        QVERIFY(!VTImageFormat::pixels(VTImageData(), 256));
        QVERIFY(!VTImageFormat::pixels(VTImageData::fromEncoded(QByteArray("\x89PNG\r\n\x1a\n", 8) + "junk"),
                                       256));
    }
};

QTEST_GUILESS_MAIN(TestImageFormat)
#include "test_image_format.moc"
