#include "app/VTImageModule.h"

#include "app/VTDesktopShell.h"
#include "platform/image/VTImageModuleEntry.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace {
VTImageModuleEntry::Decode loadDecoder() {
    const QString executable = VTDesktopShell::executablePath();
    if (executable.isEmpty()) {
        qWarning("image module: cannot find the running executable");
        return nullptr;
    }
    const QString path = VTImageModule::modulePath(executable);
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        qWarning("image module: %s", ::dlerror());
        return nullptr;
    }
    const auto decode =
        reinterpret_cast<VTImageModuleEntry::Decode>(::dlsym(handle, VTImageModuleEntry::kSymbol));
    if (!decode) {
        qWarning("image module: %s has no entry point", qPrintable(path));
        ::dlclose(handle);
    }
    return decode; // the module stays loaded for the rest of the process
}
} // namespace

QString VTImageModule::modulePath(const QString& executable) {
    return QFileInfo(VTDesktopShell::modulePath(executable)).absolutePath() +
           QStringLiteral("/vantle-image.so");
}

std::optional<VTImagePixels> VTImageModule::pixels(const VTImageData& image, int maxSide) {
    if (image.isNull())
        return std::nullopt;
    static std::once_flag once;
    static VTImageModuleEntry::Decode decode = nullptr;
    std::call_once(once, [] { decode = loadDecoder(); });
    VTImagePixels out;
    if (!decode || !decode(&image, maxSide, &out))
        return std::nullopt;
    return out;
}
