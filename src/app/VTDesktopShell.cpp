#include "app/VTDesktopShell.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <unistd.h>

QString VTDesktopShell::executablePath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return QString::fromLocal8Bit(buffer, n);
}

QString VTDesktopShell::modulePath(const QString& executable) {
    return QDir::cleanPath(QFileInfo(executable).absolutePath() +
                           QStringLiteral("/" VANTLE_BINDIR_TO_MODULES "/vantle-desktop.so"));
}

std::optional<VTDesktopShell::Module> VTDesktopShell::load(QString* error) {
    const QString executable = executablePath();
    if (executable.isEmpty()) {
        *error = QStringLiteral("cannot find the running executable");
        return std::nullopt;
    }
    const QString path = modulePath(executable);
    // RTLD_LOCAL: the module's symbols serve this entry point only; it finds the core's in the
    // executable.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QString::fromLocal8Bit(::dlerror());
        return std::nullopt;
    }
    using Entry = const Module* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "vantle_desktop_module"));
    const Module* module = entry ? entry() : nullptr;
    if (!module || !module->makeApplication || !module->makeShell) {
        *error = QStringLiteral("%1 has no desktop entry point").arg(path);
        ::dlclose(handle);
        return std::nullopt;
    }
    return *module; // the module stays loaded for the rest of the process
}
