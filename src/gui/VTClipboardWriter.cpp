/*
 * Puts a text on the application's clipboard and reports success by reading it back.
 */
#include "gui/VTClipboardWriter.h"

#include <QClipboard>
#include <QGuiApplication>

bool VTClipboardWriter::copyText(const QString& text) {
    // The cast gives null without a GUI application, which QGuiApplication::clipboard() needs.
    QClipboard* clipboard =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        return false;
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
    return clipboard->text(QClipboard::Clipboard) == text;
}
