#include "record/VTRecordExporter.h"

#include "base/VTAlert.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTPropertyListWriter.h"
#include "base/VTService.h"
#include "record/VTPlayRecordHandler.h"

namespace {
// The ten attributes, keys in sorted order; absent ones are left out (a later import refuses such
// an element, as it refuses any incomplete one).
void writeSong(VTPropertyListWriter& writer, const VTSong& song) {
    auto text = [&](const char* key, const QString& value) {
        if (value.isNull())
            return;
        writer.key(QLatin1String(key));
        writer.string(value);
    };
    writer.beginDict();
    text("aid", song.aid);
    text("albumtitle", song.albumtitle);
    text("artist", song.artist);
    if (song.date.isValid()) {
        writer.key(QStringLiteral("date"));
        writer.date(song.date);
    }
    text("picture", song.picture);
    if (song.rating_avg) {
        writer.key(QStringLiteral("rating_avg"));
        writer.real(*song.rating_avg);
    }
    text("sid", song.sid);
    text("ssid", song.ssid);
    text("title", song.title);
    text("url", song.url);
    writer.endDict();
}
} // namespace

VTRecordExporter::Result VTRecordExporter::exportToFile(VTPlayRecordHandler& store, const QString& path) {
    Result result;
    const auto songs = store.allSongs();
    if (!songs)
        return result;
    VTPropertyListWriter writer;
    writer.beginArray();
    for (const VTSong& song : *songs)
        writeSong(writer, song);
    writer.endArray();
    QString error;
    if (!writer.writeFile(path, &error)) {
        result.status = Result::Status::WriteFailed;
        result.reason = error;
        return result;
    }
    result.status = Result::Status::Written;
    result.count = static_cast<int>(songs->size());
    return result;
}

void VTRecordExporter::exportFileWithAlerts(VTPlayRecordHandler& store, const QString& path,
                                            std::function<void(const Result&)> completion,
                                            std::function<void()> beforeAlert) {
    VTPlayRecordHandler* source = &store;
    // Reading and writing 100 000 songs takes most of a second: off the main thread, so the
    // desktop stays responsive (the store serialises its readers).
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
