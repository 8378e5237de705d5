/*
 * Writes the panel's events as text lines on standard output. Songs go through songLine and errors
 * through printError; both escape outside text with singleLine before writeLine adds the line end.
 * setIndicateString remembers in errorShown_ whether an error is showing, so its end is reported
 * once.
 */
#include "panel/VTHeadlessPanelView.h"

#include "base/VTLogText.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
// Outside text as one line of a terminal: controls, separators and bidirectional formatting
// characters escaped.
QString singleLine(const QString& text) {
    return VTLogText::escaped(text);
}

void writeLine(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Flushed per line, since output to a pipe or file is otherwise held back until the buffer
    // fills.
    std::fflush(stdout);
}
} // namespace

QString VTHeadlessPanelView::songLine(const QString& title, const QString& artist, const QString& album) {
    // The three-argument arg replaces in one pass, so a title containing "%2" is printed as it is.
    return QStringLiteral("Playing: %1 - %2 <%3>")
        .arg(singleLine(title), singleLine(artist), singleLine(album));
}

void VTHeadlessPanelView::setPlayingInfo(const QString& title, const QString& artist, const QString& album) {
    writeLine(songLine(title, artist, album));
}

void VTHeadlessPanelView::printError(const QString& text) {
    writeLine(QStringLiteral("Error: ") + singleLine(text));
}

void VTHeadlessPanelView::setIndicateString(const QString& text, bool hidden) {
    if (!hidden)
        printError(text);
    else if (errorShown_)
        writeLine(QStringLiteral("Error cleared"));
    // Starts false, so hiding a message that was never shown writes nothing.
    errorShown_ = !hidden;
}

void VTHeadlessPanelView::quitApplication() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->quit();
}
