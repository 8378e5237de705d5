/*
 * Passes save and open panel requests to the one installed dialogs object, and answers nullopt at
 * once when none is installed.
 */
#include "record/VTFileDialogs.h"

#include <atomic>

namespace {
// Not owned: replacing the pointer deletes nothing, so the object must outlive every call made
// through it.
std::atomic<VTFileDialogs*> installed{nullptr};
}

void VTFileDialogs::setShared(VTFileDialogs* dialogs) {
    installed.store(dialogs);
}

VTFileDialogs* VTFileDialogs::shared() {
    return installed.load();
}

std::optional<QString> VTFileDialogs::savePanel(const QString& title, const QString& prompt,
                                                const QStringList& allowedFileTypes) {
    // Read once, so the test and the call use the same pointer even if setShared() runs in
    // between.
    VTFileDialogs* dialogs = shared();
    return dialogs ? dialogs->runSavePanel(title, prompt, allowedFileTypes) : std::nullopt;
}

std::optional<QString> VTFileDialogs::openPanel(const QString& title, const QString& prompt,
                                                const QStringList& allowedFileTypes) {
    VTFileDialogs* dialogs = shared();
    return dialogs ? dialogs->runOpenPanel(title, prompt, allowedFileTypes) : std::nullopt;
}
