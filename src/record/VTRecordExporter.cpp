#include "record/VTRecordExporter.h"

#include "app/VTAlert.h"
#include "app/VTErrorLog.h"
#include "app/VTLocalized.h"
#include "app/VTService.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTPropertyList.h"

QVariantList VTRecordExporter::recordArray(const QList<VTSong>& songs) {
    QVariantList array;
    array.reserve(songs.size());
    for (const VTSong& song : songs)
        array.append(song.toVariantMap());
    return array;
}

VTRecordExporter::Result VTRecordExporter::exportToFile(VTPlayRecordHandler& store, const QString& path) {
    Result result;
    const auto songs = store.allSongs();
    if (!songs)
        return result;
    QString error;
    if (!VTPropertyList::writeXmlFile(path, recordArray(*songs), &error)) {
        result.status = Result::Status::WriteFailed;
        result.reason = error;
        return result;
    }
    result.status = Result::Status::Written;
    result.count = static_cast<int>(songs->size());
    return result;
}

void VTRecordExporter::exportFileWithAlerts(VTPlayRecordHandler& store, const QString& path,
                                            std::function<void(const Result&)> completion) {
    VTPlayRecordHandler* source = &store;
    VTService::performOnMainQueue([source, path, completion = std::move(completion)]() mutable {
        const Result result = exportToFile(*source, path);
        if (result.status == Result::Status::WriteFailed)
            VTErrorLog::logErrorWith(QStringLiteral("VTService"), QStringLiteral("exportRecordOperation"),
                                     QStringLiteral("%1: %2").arg(path, result.reason));
        VTService::performOnMainQueue([result, completion = std::move(completion)] {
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
