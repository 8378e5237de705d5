#pragma once
// Import and export of play record files, asked for through the file dialogs.

#include "base/VTExport.h"

#include <QString>

namespace VTService {

VANTLE_EXPORT void exportRecordOperation();
VANTLE_EXPORT void importRecordOperation();
VANTLE_EXPORT void importRecordOperationWithFilePath(const QString& path);

} // namespace VTService
