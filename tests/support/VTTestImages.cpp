/*
 * Converts between QImage and encoded bytes through an in-memory buffer; encoded() wraps what
 * bytes() yields, and decoded() turns such a value back into a picture.
 */
#include "VTTestImages.h"

#include <QBuffer>

QByteArray VTTestImages::bytes(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

VTImageData VTTestImages::encoded(const QImage& image, const char* format) {
    return VTImageData::fromEncoded(bytes(image, format));
}

QImage VTTestImages::decoded(const VTImageData& image) {
    return image.isNull() ? QImage() : QImage::fromData(image.bytes());
}
