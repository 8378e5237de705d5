/*
 * Locates the desktop module relative to the running executable, loads it and returns a copy of
 * its factory table. load() runs the steps in order, and each failure ends in an empty result with
 * the reason in *error, so callers must pass a valid error pointer.
 */
#include "app/VTDesktopShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <unistd.h>

QString VTDesktopShell::executablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero, so the length is passed explicitly.
    return QString::fromLocal8Bit(buffer, n);
}

QString VTDesktopShell::modulePath(const QString& executable) {
    // cleanPath folds ".." textually: "/usr/bin/../lib" becomes "/usr/lib".
    return QDir::cleanPath(QFileInfo(executable).absolutePath() +
                           QStringLiteral("/" VANTLE_BINDIR_TO_MODULES "/vantle-desktop.so"));
}

void* VTDesktopShell::moduleSymbol(const QString& path, const char* symbol, QString* error) {
    // RTLD_LOCAL: the module's symbols serve this entry point only; it finds the core's in the
    // executable.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // With RTLD_NOW, an unresolved function symbol fails here rather than at its first call.
    if (!handle) {
        *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    void* found = ::dlsym(handle, symbol);
    if (!found) {
        *error = QStringLiteral("%1 has no entry point %2").arg(path, QLatin1String(symbol));
        ::dlclose(handle);
    }
    return found; // the module stays loaded for the rest of the process
}

std::optional<VTDesktopShell::Module> VTDesktopShell::load(QString* error) {
    const QString executable = executablePath();
    if (executable.isEmpty()) {
        *error = QStringLiteral("cannot find the running executable");
        return std::nullopt;
    }
    const QString path = modulePath(executable);
    using Entry = const Module* (*)();
    const auto entry = reinterpret_cast<Entry>(moduleSymbol(path, "vantle_desktop_module", error));
    if (!entry)
        return std::nullopt;
    const Module* module = entry();
    // Both factories are required, so a caller never receives a half-filled table.
    if (!module || !module->makeApplication || !module->makeShell) {
        *error = QStringLiteral("%1 has no desktop entry point").arg(path);
        return std::nullopt;
    }
    return *module;
}
