#pragma once
// Pictures for tests of code that carries them encoded: a QImage as the bytes a server would send,
// and back.

#include "base/VTImageData.h"

#include <QByteArray>
#include <QImage>

class VTTestImages {
public:
    // The image saved in format (PNG unless said).
    static QByteArray bytes(const QImage& image, const char* format = "PNG");
    // The same, as the core carries it.
    static VTImageData encoded(const QImage& image, const char* format = "PNG");
    // The picture a value holds; a null image for a null value.
    static QImage decoded(const VTImageData& image);
};
