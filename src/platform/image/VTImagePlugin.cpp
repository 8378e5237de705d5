/*
 * Hands each request unchanged to VTImageFormat; the plugin itself keeps no state.
 */
#include "platform/image/VTImagePlugin.h"

#include "platform/image/VTImageFormat.h"

std::optional<VTImagePixels> VTImagePlugin::pixels(const VTImageData& image, int maxSide) const {
    return VTImageFormat::pixels(image, maxSide);
}
