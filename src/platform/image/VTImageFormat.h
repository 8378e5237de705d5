#pragma once
// Decoding pictures (Qt Gui) without waking every image plugin: given no format, Qt asks each
// installed image plugin whether it reads the data, which loads them all (the SVG one with its
// library). Used by the widgets and by the image plugin of the notification backend.

#include "base/VTImageData.h"
#include "base/VTImagePixels.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

class VTImageFormat {
public:
    // "PNG", "JPEG", "GIF", "BMP" or "ICO" when the data begins as such a file does; null otherwise.
    static const char* of(const QByteArray& data);
    // The picture in data, read with the format its first bytes announce (others as Qt finds).
    static QImage decode(const QByteArray& data);
    // The picture carried encoded; a null image for a null value or bytes that do not decode.
    static QImage decode(const VTImageData& image);
    // A PNG file (a resource, for instance), read as PNG.
    static QImage png(const QString& path);
    // The picture as RGBA pixels, scaled down to at most maxSide on its longer side; none when
    // it does not decode.
    static std::optional<VTImagePixels> pixels(const VTImageData& image, int maxSide);
};
