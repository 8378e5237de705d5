#pragma once
// Modal file dialogs (save and open panels), run on the main thread.
//
// The wiring point installs an implementation (widget dialogs in the GUI) as a VTDesktopHooks
// member. Without one (headless)
// every panel counts as cancelled.

#include "base/VTExport.h"

#include <QString>
#include <QStringList>

#include <optional>

class VANTLE_EXPORT VTFileDialogs {
public:
    virtual ~VTFileDialogs() = default;

    // Asks for a destination. The answer carries one of allowedFileTypes as its extension (the
    // dialog adds the first one when the user typed none); none when cancelled.
    virtual std::optional<QString> runSavePanel(const QString& title, const QString& prompt,
                                                const QStringList& allowedFileTypes) = 0;
    // Asks for one existing file (no folders) of allowedFileTypes; none when cancelled.
    virtual std::optional<QString> runOpenPanel(const QString& title, const QString& prompt,
                                                const QStringList& allowedFileTypes) = 0;

    // Shows that a file operation the panels started runs (text says which) until
    // endProgressIndicator with the token it answered; main thread. The default shows nothing.
    virtual int beginProgressIndicator(const QString& text) {
        Q_UNUSED(text);
        return 0;
    }
    virtual void endProgressIndicator(int token) { Q_UNUSED(token); }

    // The installed dialogs' progress indicator; nothing when headless.
    static int beginProgress(const QString& text);
    static void endProgress(int token);

    // The installed dialogs' answer, or none when headless.
    static std::optional<QString> savePanel(const QString& title, const QString& prompt,
                                            const QStringList& allowedFileTypes);
    static std::optional<QString> openPanel(const QString& title, const QString& prompt,
                                            const QStringList& allowedFileTypes);
};
