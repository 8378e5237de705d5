// A record file handed to the importer: read, checked and merged into a record store in memory.
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordImporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_record_import";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.vtrecord"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    VTPlayRecordHandler store(std::nullopt); // in memory: nothing reaches the disk
    (void)VTRecordImporter::importFile(store, path);
    return 0;
}
