// The configuration file given by --config or $VANTLE_CONFIG.
#include "base/VTConfig.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Writes the input to one reused temporary file and loads it over the compiled defaults,
// discarding both result and error text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("config.json"));
    {
        // This scope closes the file, so loadFile reads the complete input.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    static const VTConfig base = VTConfig::compiledDefaults();
    QString error;
    (void)VTConfig::loadFile(path, base, &error);
    return 0;
}
