#include "record/VTRecordExporter.h"

#include "base/VTAlert.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTService.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordFileWriter.h"

VTRecordExporter::Result VTRecordExporter::exportToFile(VTPlayRecordHandler& store, const QString& path) {
    Result result;
    // Rows go into the file as they are read, from a snapshot that leaves the store free meanwhile.
    VTRecordFileWriter writer(path);
    bool written = writer.open();
    const bool read =
        written &&
        store.visitSnapshot([&](const VTSqliteStatement& row) { return written = writer.addRow(row); },
                            [&](const VTSong& song) { return written = writer.addSong(song); });
    if (written && !read) {
        writer.cancel();
        return result;
    }
    if (!written || !writer.commit()) {
        result.status = Result::Status::WriteFailed;
        result.reason = writer.errorString();
        return result;
    }
    result.status = Result::Status::Written;
    result.count = writer.count();
    return result;
}

void VTRecordExporter::exportFileWithAlerts(VTPlayRecordHandler& store, const QString& path,
                                            std::function<void(const Result&)> completion,
                                            std::function<void()> beforeAlert) {
    VTPlayRecordHandler* source = &store;
    // Reading and writing 100 000 songs takes a while: off the main thread, so the desktop stays
    // responsive (the store reads its snapshot on a connection of its own and goes on recording).
    VTService::performOnServiceQueue(
        [source, path, completion = std::move(completion), beforeAlert = std::move(beforeAlert)]() mutable {
            const Result result = exportToFile(*source, path);
            if (result.status == Result::Status::WriteFailed)
                VTErrorLog::logErrorWith(QStringLiteral("VTService"), QStringLiteral("exportRecordOperation"),
                                         QStringLiteral("%1: %2").arg(path, result.reason));
            VTService::performOnMainQueue(
                [result, completion = std::move(completion), beforeAlert = std::move(beforeAlert)] {
                    if (beforeAlert)
                        beforeAlert();
                    const QStringList buttons{QStringLiteral("OK")};
                    if (result.status == Result::Status::Written) {
                        // "SUCCESS_EXPORT_DETAIL" takes %1, the number of songs written.
                        VTAlert::run(VTAlert::Style::Informational, VTLocalized::text("SUCCESS_EXPORT"),
                                     VTLocalized::text("SUCCESS_EXPORT_DETAIL").arg(result.count), buttons);
                    } else if (result.status == Result::Status::WriteFailed) {
                        VTAlert::run(VTAlert::Style::Critical, VTLocalized::text("EXPORT_FAILED"),
                                     VTLocalized::text("EXPORT_FAILED_DETAIL"), buttons);
                    }
                    if (completion)
                        completion(result);
                });
        });
}
