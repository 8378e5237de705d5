/*
 * Decodes pictures through a plugin that is loaded when the first non-null image arrives; the
 * result of that single attempt, a decoder or null, serves the calls that follow.
 */
#include "app/VTImageModule.h"

#include "app/VTPluginFolder.h"
#include "base/VTImageDecoder.h"

#include <mutex>

namespace {
const VTImageDecoder* loadDecoder() {
    const QString path = VTPluginFolder::pathOf(QLatin1String(VTImageModule::kFileName));
    if (path.isEmpty()) {
        qWarning("image plugin: cannot find the running executable");
        return nullptr;
    }
    QString error;
    const VTImageDecoder* decoder = VTPluginFolder::load<VTImageDecoder>(path, &error);
    if (!decoder)
        qWarning("image plugin: %s", qPrintable(error));
    return decoder;
}
} // namespace

std::optional<VTImagePixels> VTImageModule::pixels(const VTImageData& image, int maxSide) {
    if (image.isNull())
        return std::nullopt;
    static std::once_flag once;
    static const VTImageDecoder* decoder = nullptr;
    // Concurrent first callers wait here until decoder is set, so it can be read below without a
    // lock. A failed load also completes the once flag, so it is not tried again.
    std::call_once(once, [] { decoder = loadDecoder(); });
    if (!decoder)
        return std::nullopt;
    return decoder->pixels(image, maxSide);
}
