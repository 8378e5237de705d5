/*
 * Writes error and state lines to standard error while logging is on. The switch is an atomic
 * pointer that sharedErrorLog() sets from the stored setting; until that has been called, the log
 * calls return without writing.
 */
#include "base/VTErrorLog.h"

#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<VTErrorLog*> sharedLog{nullptr};

void writeLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    // One fwrite per line: stdio locks the stream for the call, so lines never interleave.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

VTErrorLog* VTErrorLog::sharedErrorLog() {
    // The object exists from the first call on, whatever the setting; only the pointer tells
    // whether logging is on.
    static VTErrorLog instance;
    if (VTSettings::shared().integerForKey(VTSettingKeys::kEnableLog) == 1)
        sharedLog.store(&instance);
    else
        sharedLog.store(nullptr);
    return sharedLog.load();
}

bool VTErrorLog::isOn() {
    return sharedLog.load() != nullptr;
}

void VTErrorLog::logErrorWith(const QString& object, const QString& method, const QString& error) {
    if (!isOn())
        return;
    // The three-text form of arg() fills the markers in one pass, so a "%1" inside a text stays as
    // it is.
    writeLine(QStringLiteral("ERROR Log: %1 %2 returns an Error = %3").arg(object, method, error));
}

void VTErrorLog::logStateWith(const QString& object, const QString& fromMethod, const QString& state) {
    if (!isOn())
        return;
    writeLine(QStringLiteral("State Log: %1 %2 has a state = %3").arg(object, fromMethod, state));
}
