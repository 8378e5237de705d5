#pragma once
// The entry point of the image module (vantle-image.so): what a process without Qt Gui loads to
// turn an encoded picture into pixels. The module links Qt Gui; its caller needs only this header.

#include "base/VTImageData.h"
#include "base/VTImagePixels.h"

class VTImageModuleEntry {
public:
    // The symbol the module exports, of type Decode.
    static constexpr const char* kSymbol = "vantle_image_pixels";
    // Fills out and returns true when image decodes; scales down to at most maxSide.
    using Decode = bool (*)(const VTImageData* image, int maxSide, VTImagePixels* out);
};
