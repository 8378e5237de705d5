#include "panel/VTHeadlessPanelView.h"

#include <QCoreApplication>

#include <cstdio>

namespace {
QString singleLine(QString text) {
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

void writeLine(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
} // namespace

QString VTHeadlessPanelView::songLine(const QString& title, const QString& artist, const QString& album) {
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
    errorShown_ = !hidden;
}

void VTHeadlessPanelView::quitApplication() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->quit();
}
