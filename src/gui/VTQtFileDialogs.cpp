/*
 * Runs modal save and open dialogs that give back a path or nothing, and keeps busy windows for
 * longer file operations. The save path gets an extension check after the dialog closes, while the
 * open path must name an existing file. Each busy window is filed under an integer token that the
 * caller hands back to close it; the table holds guarded pointers, because a window may be closed
 * and destroyed before that.
 */
#include "gui/VTQtFileDialogs.h"

#include "base/VTLocalized.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>

VTQtFileDialogs::VTQtFileDialogs() = default;

VTQtFileDialogs::~VTQtFileDialogs() {
    // The windows have no parent, so those still open are deleted here. A QPointer whose window is
    // already gone yields null, and deleting null does nothing.
    for (const QPointer<QProgressDialog>& window : std::as_const(progress_))
        delete window.data();
}

QString VTQtFileDialogs::nameFilterFor(const QStringList& allowedFileTypes) {
    QStringList globs;
    for (const QString& type : allowedFileTypes)
        globs.append(QStringLiteral("*.") + type);
    return QStringLiteral("%1 (%2)").arg(VTLocalized::text("PLAY_RECORD_FILE_TYPE"),
                                         globs.join(QLatin1Char(' ')));
}

QString VTQtFileDialogs::withExtension(const QString& path, const QStringList& allowedFileTypes) {
    if (allowedFileTypes.isEmpty())
        return path;
    // suffix() is the part after the last dot: with "vtrecord" allowed, "song.VTRECORD" stays as
    // it is, while "mix.v2" becomes "mix.v2.vtrecord".
    const QString suffix = QFileInfo(path).suffix();
    for (const QString& type : allowedFileTypes) {
        if (suffix.compare(type, Qt::CaseInsensitive) == 0)
            return path;
    }
    return path + QLatin1Char('.') + allowedFileTypes.first();
}

std::optional<QString> VTQtFileDialogs::runSavePanel(const QString& title, const QString& prompt,
                                                     const QStringList& allowedFileTypes) {
    QFileDialog dialog(nullptr, title, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilterFor(allowedFileTypes));
    if (!allowedFileTypes.isEmpty())
        dialog.setDefaultSuffix(allowedFileTypes.first());
    dialog.setLabelText(QFileDialog::Accept, prompt);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setAccessibleName(title);
    dialog.setAccessibleDescription(VTLocalized::text("EXPORT_DIALOG_DESCRIPTION"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return withExtension(dialog.selectedFiles().first(), allowedFileTypes);
}

std::optional<QString> VTQtFileDialogs::runOpenPanel(const QString& title, const QString& prompt,
                                                     const QStringList& allowedFileTypes) {
    QFileDialog dialog(nullptr, title, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(nameFilterFor(allowedFileTypes));
    dialog.setLabelText(QFileDialog::Accept, prompt);
    dialog.setAccessibleName(title);
    dialog.setAccessibleDescription(VTLocalized::text("IMPORT_DIALOG_DESCRIPTION"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().first();
    // isFile turns down a directory or a file that has vanished, so the caller gets either the
    // path of an existing file or nothing.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

int VTQtFileDialogs::beginProgressIndicator(const QString& text) {
    const int token = nextToken_++;
    // A minimum and maximum of 0 make the bar a busy indicator without a percentage.
    auto* window = new QProgressDialog(text, QString(), 0, 0);
    window->setCancelButton(nullptr);
    window->setWindowTitle(QStringLiteral("Vantle"));
    window->setAutoClose(false);
    window->setAutoReset(false);
    window->setWindowModality(Qt::NonModal);
    // Quick operations finish before the window would appear.
    window->setMinimumDuration(kProgressDelayMs);
    window->setValue(0);
    window->setAccessibleName(text);
    window->setAccessibleDescription(VTLocalized::text("FILE_OPERATION_PROGRESS_DESCRIPTION"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    progress_.insert(token, window);
    return token;
}

void VTQtFileDialogs::endProgressIndicator(int token) {
    // take removes the entry as it reads it, so a second call with the same token, or one with an
    // unknown token, gets a null pointer and does nothing. Closing destroys the window through
    // WA_DeleteOnClose.
    const QPointer<QProgressDialog> window = progress_.take(token);
    if (window)
        window->close();
}
