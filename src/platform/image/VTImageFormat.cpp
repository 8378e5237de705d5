/*
 * Decodes encoded pictures into a QImage or plain RGBA pixels, naming the format to Qt whenever
 * the leading bytes reveal it. The pixel conversion and the VTImageData decode both end in the
 * byte decode, so the format is chosen in one place.
 */
#include "platform/image/VTImageFormat.h"

#include <QBuffer>
#include <QImageReader>

namespace {
// With the format named and auto-detection off, Qt uses the one handler for that format (built
// in for PNG) instead of loading every plugin to ask it.
QImage readAs(QImageReader& reader) {
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
} // namespace

const char* VTImageFormat::of(const QByteArray& data) {
    return VTImageData::formatOf(data);
}

QImage VTImageFormat::decode(const QByteArray& data) {
    const char* format = of(data);
    if (!format)
        return QImage::fromData(data);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return readAs(reader);
}

QImage VTImageFormat::decode(const VTImageData& image) {
    if (image.isNull())
        return QImage();
    return decode(image.bytes());
}

QImage VTImageFormat::png(const QString& path) {
    QImageReader reader(path, "PNG");
    return readAs(reader);
}

std::optional<VTImagePixels> VTImageFormat::pixels(const VTImageData& encoded, int maxSide) {
    QImage image = decode(encoded);
    if (image.isNull())
        return std::nullopt;
    // With maxSide 256, a 1024x512 picture becomes 256x128; one that already fits is not enlarged.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.convertTo(QImage::Format_RGBA8888);
    VTImagePixels pixels;
    pixels.width = image.width();
    pixels.height = image.height();
    pixels.bytesPerLine = static_cast<int>(image.bytesPerLine());
    // A deep copy, rows laid out as bytesPerLine says, because the image frees its bits on return.
    pixels.rgba = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return pixels;
}
