#pragma once
// Hands addresses to the user's web browser.
//
// Only http and https addresses are opened; any other is refused with a log line. The wiring point
// installs the real opener (QDesktopServices::openUrl in the GUI); without one (headless) the
// address is written to standard output as one line. Call on the main thread.

#include <QUrl>

#include <functional>

class VTUrlOpener {
public:
    using Opener = std::function<bool(const QUrl& url)>;

    VTUrlOpener() = delete;

    // Replaces the opener; an empty function restores the headless form.
    static void setOpener(Opener opener);

    // True when the address was handed on.
    static bool openURL(const QUrl& url);

    static bool isOpenable(const QUrl& url);
};
