#pragma once
// The image plugin's root object (vantle-image.so): VTImageDecoder over VTImageFormat.

#include "base/VTImageDecoder.h"

#include <QObject>

class VTImagePlugin : public QObject, public VTImageDecoder {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VTImageDecoder_iid)
    Q_INTERFACES(VTImageDecoder)
public:
    std::optional<VTImagePixels> pixels(const VTImageData& image, int maxSide) const override;
};
