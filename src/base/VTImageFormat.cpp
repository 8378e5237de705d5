#include "base/VTImageFormat.h"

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
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "PNG";
    if (data.startsWith("\xff\xd8\xff"))
        return "JPEG";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "GIF";
    return nullptr;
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

QImage VTImageFormat::png(const QString& path) {
    QImageReader reader(path, "PNG");
    return readAs(reader);
}
