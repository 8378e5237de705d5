// The play record file operations of VTService: export, import with and without a file panel.

#include "record/VTRecordFileOperations.h"

#include "base/VTFileDialogs.h"
#include "base/VTLocalized.h"
#include "base/VTService.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordExporter.h"
#include "record/VTRecordImporter.h"

namespace {
// Shared by the save and the open panel, so that a file exported here can be picked again for
// import.
const QStringList kPlayRecordTypes{QStringLiteral("vtrecord")};
}

void VTService::exportRecordOperation() {
    const auto path = VTFileDialogs::savePanel(VTLocalized::text("EXPORT_PLAY_RECORD"),
                                               VTLocalized::text("EXPORT"), kPlayRecordTypes);
    // Without a chosen path the operation ends before any progress indicator is begun, so there is
    // none to end.
    if (!path)
        return;
    const int progress = VTFileDialogs::beginProgress(VTLocalized::text("EXPORTING_PLAY_RECORD"));
    // The export is still running when this function returns, so the lambda holds the progress
    // number by value. The empty argument is the completion, which is not needed here.
    VTRecordExporter::exportFileWithAlerts(*VTPlayRecordHandler::sharedRecordHandler(), *path, {},
                                           [progress] { VTFileDialogs::endProgress(progress); });
}

void VTService::importRecordOperation() {
    const auto path = VTFileDialogs::openPanel(VTLocalized::text("IMPORT_PLAY_RECORD"),
                                               VTLocalized::text("IMPORT"), kPlayRecordTypes);
    if (path)
        importRecordOperationWithFilePath(*path);
}

// Also the second half of importRecordOperation, so both ways of importing show the same progress.
// The number from beginProgress has to reach endProgress to close that indicator.
void VTService::importRecordOperationWithFilePath(const QString& path) {
    const int progress = VTFileDialogs::beginProgress(VTLocalized::text("IMPORTING_PLAY_RECORD"));
    VTRecordImporter::importFileWithAlerts(*VTPlayRecordHandler::sharedRecordHandler(), path, {},
                                           [progress] { VTFileDialogs::endProgress(progress); });
}
