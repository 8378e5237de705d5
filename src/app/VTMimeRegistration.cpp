/*
 * Installs a MIME description in the user's data folder and makes the program the default for the
 * types it declares. registerDocumentTypes() takes the types from mimeTypesIn(), compares the
 * description with the installed file, and only after a successful write starts the two desktop
 * tools. The file itself is the record of what was done, so an identical one ends the work early.
 */
#include "app/VTMimeRegistration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <cstdio>

namespace {
QString mimeFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/mime");
}

void runQuietly(const QString& program, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return;
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Detached, so the caller does not wait and the tool's exit code goes unseen.
    process.startDetached();
}
} // namespace

QStringList VTMimeRegistration::mimeTypesIn(const QString& description) {
    QStringList types;
    QXmlStreamReader reader(description);
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("mime-type")) {
            const QString type = reader.attributes().value(QLatin1String("type")).toString();
            if (!type.isEmpty())
                types.append(type);
        }
    }
    // One XML error discards the types read before it, so a damaged description is not installed
    // at all.
    if (reader.hasError())
        return {};
    return types;
}

bool VTMimeRegistration::registerDocumentTypes(const QString& description) {
    const QStringList types = mimeTypesIn(description);
    if (types.isEmpty())
        return false;
    const QByteArray bytes = description.toUtf8();
    const QString folder = mimeFolder();
    const QString packages = folder + QStringLiteral("/packages");
    const QString path = packages + QLatin1Char('/') + QLatin1String(kPackageFileName);

    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return false;
    existing.close();

    if (!QDir().mkpath(packages))
        return false;
    // QSaveFile writes to a temporary file and replaces the old one in commit(), so a failed write
    // leaves the former description whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "Cannot install the MIME description %s\n", qPrintable(path));
        return false;
    }
    runQuietly(QStringLiteral("update-mime-database"), {folder});
    runQuietly(QStringLiteral("xdg-mime"),
               QStringList{QStringLiteral("default"), QStringLiteral("vantle.desktop")} + types);
    return true;
}
