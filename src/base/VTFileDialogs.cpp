#include "base/VTFileDialogs.h"

#include "base/VTDesktopHooks.h"

std::optional<QString> VTFileDialogs::savePanel(const QString& title, const QString& prompt,
                                                const QStringList& allowedFileTypes) {
    VTFileDialogs* dialogs = VTDesktopHooks::installed().fileDialogs;
    return dialogs ? dialogs->runSavePanel(title, prompt, allowedFileTypes) : std::nullopt;
}

std::optional<QString> VTFileDialogs::openPanel(const QString& title, const QString& prompt,
                                                const QStringList& allowedFileTypes) {
    VTFileDialogs* dialogs = VTDesktopHooks::installed().fileDialogs;
    return dialogs ? dialogs->runOpenPanel(title, prompt, allowedFileTypes) : std::nullopt;
}
