// The play record file operations of VTService: export, import with and without a file panel.

#include "record/VTRecordFileOperations.h"

#include "base/VTFileDialogs.h"
#include "base/VTLocalized.h"
#include "base/VTService.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordExporter.h"
#include "record/VTRecordImporter.h"

namespace {
const QStringList kPlayRecordTypes{QStringLiteral("vtrecord")};
}

void VTService::exportRecordOperation() {
    const auto path = VTFileDialogs::savePanel(VTLocalized::text("EXPORT_PLAY_RECORD"),
                                               VTLocalized::text("EXPORT"), kPlayRecordTypes);
    if (!path)
        return;
    VTRecordExporter::exportFileWithAlerts(*VTPlayRecordHandler::sharedRecordHandler(), *path);
}

void VTService::importRecordOperation() {
    const auto path = VTFileDialogs::openPanel(VTLocalized::text("IMPORT_PLAY_RECORD"),
                                               VTLocalized::text("IMPORT"), kPlayRecordTypes);
    if (path)
        importRecordOperationWithFilePath(*path);
}

void VTService::importRecordOperationWithFilePath(const QString& path) {
    VTRecordImporter::importFileWithAlerts(*VTPlayRecordHandler::sharedRecordHandler(), path);
}
