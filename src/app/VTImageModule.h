#pragma once
// Pixels for the notification backend without Qt Gui in the process until a cover is sent: the
// first call loads the image plugin (vantle-image.so, in the program's private library folder,
// VTPluginFolder) and keeps it for the rest of the process. Without the plugin a picture does not
// decode (the notice then goes out without it), and the failure is logged once. Calls may come
// from any thread.

#include "base/VTExport.h"
#include "base/VTImageData.h"
#include "base/VTImagePixels.h"

#include <optional>

class VANTLE_EXPORT VTImageModule {
public:
    static std::optional<VTImagePixels> pixels(const VTImageData& image, int maxSide);
    static constexpr const char* kFileName = "vantle-image.so";
};
