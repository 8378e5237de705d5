#pragma once
// Hands addresses to the user's web browser.
//
// Only http and https addresses are opened; any other is refused with a log line. The wiring point
// installs the real opener (QDesktopServices::openUrl) as a VTDesktopHooks member; without one
// (headless) the address is written to standard output as one line. Call on the main thread.

#include "base/VTExport.h"

#include <QUrl>

class VANTLE_EXPORT VTUrlOpener {
public:
    VTUrlOpener() = delete;

    // True when the address was handed on.
    static bool openURL(const QUrl& url);

    static bool isOpenable(const QUrl& url);
};
