#pragma once
// A decoded picture as plain pixels: rows of RGBA, 8 bits a sample, not premultiplied. What a
// backend needs to hand a picture to a service that takes pixels (no Qt Gui type involved).

#include "base/VTExport.h"

#include <QByteArray>

struct VANTLE_EXPORT VTImagePixels {
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    QByteArray rgba;
};
