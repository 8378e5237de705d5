#pragma once
// Makes this program the desktop's handler of "vantle" links when it runs from a build folder.
//
// Installed (see isInstalledExecutable), the program registers nothing: the package's desktop entry
// is what the desktop uses, and an entry that an earlier run from a build folder left in the user's
// applications folder is removed, since it would hide the package's entry of the same name.
//
// From a build folder, it installs the desktop entry as $XDG_DATA_HOME/applications/vantle.desktop
// with its Exec line pointing at the running executable, and, when the entry was new or changed,
// registers it as the default handler of x-scheme-handler/vantle with xdg-mime (when installed;
// silent otherwise). Nothing is written when the installed entry is already the same, so this is
// cheap at every start and a moved executable re-registers itself.

#include "base/VTExport.h"

#include <QString>

class VANTLE_EXPORT VTSchemeRegistration {
public:
    VTSchemeRegistration() = delete;

    // The entry text with the program of its Exec line (and TryExec, if any) replaced by
    // executablePath, quoted as desktop entries require when it holds special characters, and
    // marked (kRegisteredKey) as written by this registration.
    static QString desktopEntryFor(const QString& templateText, const QString& executablePath);

    // Whether executablePath lies in an installed tree: <prefix>/<bindir>/vantle with the package's
    // entry at <prefix>/<datarootdir>/applications/vantle.desktop beside it. A build folder holds no
    // such entry, whatever the prefix the build was configured for.
    static bool isInstalledExecutable(const QString& executablePath);

    // From a build folder: installs the entry and registers the scheme; returns whether the entry
    // had to be written. Installed: removes an entry this registration wrote earlier (a user's own
    // entry stays) and returns false.
    static bool registerURLScheme(const QString& templateText, const QString& executablePath);

    static constexpr const char* kDesktopFileName = "vantle.desktop";
    // The key that marks an entry as written from a build folder.
    static constexpr const char* kRegisteredKey = "X-Vantle-Build-Registration";
};
