#pragma once
// Makes this program the desktop's handler of "vantle" links.
//
// Installs the desktop entry as $XDG_DATA_HOME/applications/vantle.desktop with its Exec line
// pointing at the running executable, and, when the entry was new or changed, registers it as the
// default handler of x-scheme-handler/vantle with xdg-mime (when installed; silent otherwise).
// Nothing is written when the installed entry is already the same, so this is cheap at every
// start and a moved executable re-registers itself.

#include <QString>

class VTSchemeRegistration {
public:
    VTSchemeRegistration() = delete;

    // The entry text with the program of its Exec line (and TryExec, if any) replaced by
    // executablePath, quoted as desktop entries require when it holds special characters.
    static QString desktopEntryFor(const QString& templateText, const QString& executablePath);

    // Installs the entry and registers the scheme. Returns whether the entry had to be written.
    static bool registerURLScheme(const QString& templateText, const QString& executablePath);

    static constexpr const char* kDesktopFileName = "vantle.desktop";
};
