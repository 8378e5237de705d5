/*
 * Turns cover data into pixels through a function fetched from a separately loaded library. The
 * first non-null picture makes pixels() run loadDecoder(), which locates the library from the
 * running executable; the resulting pointer is kept in a static for later calls.
 */
#include "app/VTImageModule.h"

#include "app/VTDesktopShell.h"
#include "platform/image/VTImageModuleEntry.h"

#include <QFileInfo>

#include <mutex>

namespace {
VTImageModuleEntry::Decode loadDecoder() {
    const QString executable = VTDesktopShell::executablePath();
    if (executable.isEmpty()) {
        qWarning("image module: cannot find the running executable");
        return nullptr;
    }
    QString error;
    const auto decode = reinterpret_cast<VTImageModuleEntry::Decode>(VTDesktopShell::moduleSymbol(
        VTImageModule::modulePath(executable), VTImageModuleEntry::kSymbol, &error));
    if (!decode)
        qWarning("image module: %s", qPrintable(error));
    return decode;
}
} // namespace

QString VTImageModule::modulePath(const QString& executable) {
    return QFileInfo(VTDesktopShell::modulePath(executable)).absolutePath() +
           QStringLiteral("/vantle-image.so");
}

std::optional<VTImagePixels> VTImageModule::pixels(const VTImageData& image, int maxSide) {
    if (image.isNull())
        return std::nullopt;
    // A failed load is final: call_once counts the lambda as done even when it stores null, so
    // later pictures give nullopt with no second try or log line.
    static std::once_flag once;
    static VTImageModuleEntry::Decode decode = nullptr;
    std::call_once(once, [] { decode = loadDecoder(); });
    VTImagePixels out;
    if (!decode || !decode(&image, maxSide, &out))
        return std::nullopt;
    return out;
}
