#pragma once
// What the image plugin (vantle-image.so) gives a process that has no Qt Gui: an encoded picture
// turned into pixels. The plugin links Qt Gui; its users see only this interface (the
// notification backend reaches it through VTImageModule, which loads the plugin on first use).

#include "base/VTImageData.h"
#include "base/VTImagePixels.h"

#include <QtPlugin>

#include <optional>

class VTImageDecoder {
public:
    virtual ~VTImageDecoder() = default;
    // The picture as pixels, scaled down to at most maxSide on its longer side; nullopt when it
    // does not decode. Safe from any thread.
    virtual std::optional<VTImagePixels> pixels(const VTImageData& image, int maxSide) const = 0;
};

#define VTImageDecoder_iid "io.github.vantle.Vantle.ImageDecoder/1"
Q_DECLARE_INTERFACE(VTImageDecoder, VTImageDecoder_iid)
