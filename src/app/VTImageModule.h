#pragma once
// Pixels for the notification backend without Qt Gui in the process until a cover is sent: the
// first call loads the image module (vantle-image.so, beside the desktop module and found the same
// way, relative to the executable) and keeps it for the rest of the process. Without the module a
// picture does not decode (the notice then goes out without it), and the failure is logged once.
// Calls may come from any thread.

#include "base/VTImageData.h"
#include "base/VTImagePixels.h"

#include <QString>

#include <optional>

class VTImageModule {
public:
    static std::optional<VTImagePixels> pixels(const VTImageData& image, int maxSide);
    // Where the module is looked for, beside the given executable.
    static QString modulePath(const QString& executablePath);
};
