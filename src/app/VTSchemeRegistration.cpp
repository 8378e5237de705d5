/*
 * Installs a desktop entry for a program run from a build folder, or clears such an entry away
 * once the program is installed. registerURLScheme() first asks isInstalledExecutable() which case
 * holds; for a build folder, desktopEntryFor() writes the executable's path into the template, and
 * the result is compared byte for byte with the entry on disk. Only a changed entry is written and
 * followed by xdg-mime. The marker line that desktopEntryFor() adds later lets the installed
 * program tell this entry from one the user wrote.
 */
#include "app/VTSchemeRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>

namespace {
QString applicationsFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/applications");
}

// Desktop entry rules: an argument with reserved characters is double-quoted, and inside the quotes
// '"', '`', '$' and '\' are escaped with a backslash; the value itself then escapes backslashes.
QString quotedProgram(const QString& path) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar c : path)
        if (reserved.contains(c))
            needsQuotes = true;
    if (!needsQuotes)
        return path;
    // The two rounds of escaping must keep this order: /opt/a$b first becomes /opt/a\$b, then
    // doubling the backslashes gives /opt/a\\$b. The outer quotes are added last and stay
    // unescaped.
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The first word of an Exec value, honouring a leading quoted program.
qsizetype programLength(const QString& value) {
    // In "/opt/my app/vantle" %u the closing quote is at index 19, so the result is 20 and the
    // space and %u remain. A quote that is never closed takes the whole value.
    if (value.startsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (value.at(i) == QLatin1Char('\\'))
                ++i;
            else if (value.at(i) == QLatin1Char('"'))
                return i + 1;
        }
        return value.size();
    }
    const qsizetype space = value.indexOf(QLatin1Char(' '));
    return space < 0 ? value.size() : space;
}
} // namespace

QString VTSchemeRegistration::desktopEntryFor(const QString& templateText, const QString& executablePath) {
    QStringList lines = templateText.split(QLatin1Char('\n'));
    const QString program = quotedProgram(executablePath);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == QLatin1String("[Desktop Entry]")) {
            // ++i steps onto the inserted line, so the loop goes on after it. Right below the
            // header, the marker has the newline before it that registerURLScheme() searches for.
            lines.insert(++i, QLatin1String(kRegisteredKey) + QStringLiteral("=true"));
            continue;
        }
        QString& line = lines[i];
        if (line.startsWith(QLatin1String("Exec="))) {
            // The arguments after the old program stay: "Exec=vantle %u" becomes "Exec=/opt/vantle
            // %u". Groups are not told apart, so Exec lines of desktop actions change too.
            const QString value = line.mid(5);
            line = QStringLiteral("Exec=") + program + value.mid(programLength(value));
        } else if (line.startsWith(QLatin1String("TryExec="))) {
            line = QStringLiteral("TryExec=") + executablePath;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// VANTLE_BINDIR_TO_APPLICATIONS comes from the build's GNUInstallDirs (e.g. "../share/applications"):
// where the package puts the entry, relative to the folder of the installed executable.
bool VTSchemeRegistration::isInstalledExecutable(const QString& executablePath) {
    const QDir bin = QFileInfo(executablePath).absoluteDir();
    return QFileInfo(bin.filePath(QStringLiteral(VANTLE_BINDIR_TO_APPLICATIONS "/") +
                                  QLatin1String(kDesktopFileName)))
        .isFile();
}

bool VTSchemeRegistration::registerURLScheme(const QString& templateText, const QString& executablePath) {
    const QString folder = applicationsFolder();
    const QString path = folder + QLatin1Char('/') + QLatin1String(kDesktopFileName);
    // Comes before the test of the template, so the clean-up also works with an empty one.
    if (isInstalledExecutable(executablePath)) {
        QFile left(path);
        // The marker is matched as a whole line; an entry without it stays.
        if (left.open(QIODevice::ReadOnly) &&
            left.readAll().contains("\n" + QByteArray(kRegisteredKey) + "=true\n")) {
            left.close();
            if (!left.remove())
                std::fprintf(stderr, "Cannot remove the desktop entry %s\n", qPrintable(path));
        }
        return false;
    }
    if (templateText.isEmpty())
        return false;
    const QByteArray entry = desktopEntryFor(templateText, executablePath).toUtf8();

    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == entry)
        return false;
    existing.close();

    if (!QDir().mkpath(folder))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit()) {
        std::fprintf(stderr, "Cannot install the desktop entry %s\n", qPrintable(path));
        return false;
    }

    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess process;
        process.setProgram(xdgMime);
        process.setArguments({QStringLiteral("default"), QLatin1String(kDesktopFileName),
                              QStringLiteral("x-scheme-handler/vantle")});
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.startDetached();
    }
    // True tells that the entry was written, whether or not xdg-mime exists or succeeds.
    return true;
}
