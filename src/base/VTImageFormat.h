#pragma once
// Decoding pictures without waking every image plugin: given no format, Qt asks each installed
// image plugin whether it reads the data, which loads them all (the SVG one with its library).

#include <QByteArray>
#include <QImage>
#include <QString>

class VTImageFormat {
public:
    // "PNG", "JPEG" or "GIF" when the data begins as such a file does; null otherwise.
    static const char* of(const QByteArray& data);
    // The picture in data, read with the format its first bytes announce (others as Qt finds).
    static QImage decode(const QByteArray& data);
    // A PNG file (a resource, for instance), read as PNG.
    static QImage png(const QString& path);
};
