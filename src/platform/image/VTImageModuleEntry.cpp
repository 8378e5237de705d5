/*
 * Exports the pixel decoder under an unmangled C name, so a loader can find it by symbol lookup.
 */
#include "platform/image/VTImageModuleEntry.h"

#include "platform/image/VTImageFormat.h"

#include <type_traits>
#include <utility>

extern "C" __attribute__((visibility("default"))) bool vantle_image_pixels(const VTImageData* image,
                                                                           int maxSide, VTImagePixels* out) {
    // A false return leaves out untouched: it is assigned only after the decode succeeded.
    if (!image || !out)
        return false;
    std::optional<VTImagePixels> pixels = VTImageFormat::pixels(*image, maxSide);
    if (!pixels)
        return false;
    *out = std::move(*pixels);
    return true;
}

// The declaration and the definition have to agree.
static_assert(std::is_same_v<decltype(&vantle_image_pixels), VTImageModuleEntry::Decode>);
