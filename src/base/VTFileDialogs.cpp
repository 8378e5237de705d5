/*
 * Forwards panel and progress requests to the installed dialogs, looked up afresh at each call.
 * The token from beginProgress has to be passed back to endProgress.
 */
#include "base/VTFileDialogs.h"

#include "base/VTDesktopHooks.h"

std::optional<QString> VTFileDialogs::savePanel(const QString& title, const QString& prompt,
                                                const QStringList& allowedFileTypes) {
    // The copy of the hooks is gone after this statement; the pointer stays usable because the
    // dialogs must outlive their installation.
    VTFileDialogs* dialogs = VTDesktopHooks::installed().fileDialogs;
    return dialogs ? dialogs->runSavePanel(title, prompt, allowedFileTypes) : std::nullopt;
}

std::optional<QString> VTFileDialogs::openPanel(const QString& title, const QString& prompt,
                                                const QStringList& allowedFileTypes) {
    VTFileDialogs* dialogs = VTDesktopHooks::installed().fileDialogs;
    return dialogs ? dialogs->runOpenPanel(title, prompt, allowedFileTypes) : std::nullopt;
}

int VTFileDialogs::beginProgress(const QString& text) {
    VTFileDialogs* dialogs = VTDesktopHooks::installed().fileDialogs;
    // 0 is also what the default indicator answers, so it does not tell whether dialogs are
    // installed.
    return dialogs ? dialogs->beginProgressIndicator(text) : 0;
}

void VTFileDialogs::endProgress(int token) {
    // The dialogs in force now: they are installed once and live as long as the process.
    if (VTFileDialogs* dialogs = VTDesktopHooks::installed().fileDialogs)
        dialogs->endProgressIndicator(token);
}
