// Pictures are read with the format their first bytes announce; anything else still decodes as
// Qt finds it, and data that is no picture gives a null image.

#include "base/VTImageFormat.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {
// Lets Qt write a whole picture file into memory. The fill is needed because a new QImage has
// undefined pixels, and the buffer must be open for writing before save() uses it.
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
    void decode_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("announced");
        QTest::addColumn<QSize>("size");
        QTest::newRow("PNG") << encoded("PNG", QSize(7, 5)) << QByteArray("PNG") << QSize(7, 5);
        QTest::newRow("JPEG") << encoded("JPEG", QSize(16, 8)) << QByteArray("JPEG") << QSize(16, 8);
        // Nothing is announced for a BMP, yet decode() must still return the picture through Qt's
        // own detection.
        QTest::newRow("BMP, found by Qt") << encoded("BMP", QSize(3, 4)) << QByteArray() << QSize(3, 4);
        QTest::newRow("no picture") << QByteArray("<html>not found</html>") << QByteArray() << QSize();
        // Here the format is announced, but there is nothing to decode, so the image must be null.
        QTest::newRow("a PNG signature and nothing after it")
            << QByteArray("\x89PNG\r\n\x1a\n", 8) << QByteArray("PNG") << QSize();
        QTest::newRow("empty") << QByteArray() << QByteArray() << QSize();
    }

    void decode() {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, announced);
        QFETCH(QSize, size);
        // A QByteArray made from a null pointer is empty, so rows without an announced format
        // compare equal too.
        QCOMPARE(QByteArray(VTImageFormat::of(data)), announced);
        const QImage image = VTImageFormat::decode(data);
        // An invalid size in the table means that no image is expected; QSize() is -1 by -1.
        QCOMPARE(image.isNull(), !size.isValid());
        if (size.isValid())
            QCOMPARE(image.size(), size);
    }

    void gifIsAnnounced() {
        QCOMPARE(QByteArray(VTImageFormat::of("GIF89a......")), QByteArray("GIF"));
        QCOMPARE(QByteArray(VTImageFormat::of("GIF87a......")), QByteArray("GIF"));
        // Compared as a pointer: an unknown version gives null, not an empty string.
        QCOMPARE(VTImageFormat::of("GIF90a"), nullptr);
    }

    void packagedPngs() {
        QVERIFY(!VTImageFormat::png(QStringLiteral(":/images/albumfail.png")).isNull());
        QVERIFY(!VTImageFormat::png(QStringLiteral(":/images/user.png")).isNull());
        // A missing resource gives a null image.
        QVERIFY(VTImageFormat::png(QStringLiteral(":/images/no-such-picture.png")).isNull());
    }
};

QTEST_GUILESS_MAIN(TestImageFormat)
#include "test_image_format.moc"
