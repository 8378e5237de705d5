/*
 * Sorts a command-line argument into nothing, link or document, and turns documents into clean
 * absolute paths. forwardable() and documentPath() both rest on kindOf(), so the three agree on
 * what a document is.
 */
#include "app/VTLaunchArgument.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace {
// The text must begin with a letter, so "mix:1.vtsong" has a scheme and counts as a link, while
// "./mix:1.vtsong" is a document.
bool hasScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(text).hasMatch();
}

bool isFileUrl(const QString& text) {
    return text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}
} // namespace

VTLaunchArgument::Kind VTLaunchArgument::kindOf(const QString& argument) {
    if (argument.isEmpty())
        return Kind::None;
    if (hasScheme(argument) && !isFileUrl(argument))
        return Kind::Link;
    return Kind::Document;
}

QString VTLaunchArgument::documentPath(const QString& argument, const QString& workingDirectory) {
    if (kindOf(argument) != Kind::Document)
        return {};
    QString path = argument;
    if (isFileUrl(argument)) {
        const QUrl url(argument);
        // Only files of this machine: "file://host/..." of another host is not one.
        const QString host = url.host();
        if (!url.isValid() || !url.isLocalFile() ||
            (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0))
            return {};
        path = url.toLocalFile();
    }
    if (path.isEmpty())
        return {};
    // An absolute path ignores the folder; "../a.vtsong" against "/data/music" becomes
    // "/data/a.vtsong".
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
}

// A refused "file:" URL comes out empty, not unchanged.
QString VTLaunchArgument::forwardable(const QString& argument, const QString& workingDirectory) {
    if (kindOf(argument) != Kind::Document)
        return argument;
    return documentPath(argument, workingDirectory);
}
