#pragma once
// Import and export of play record files, asked for through the file dialogs.

#include "base/VTExport.h"

#include <QString>

namespace VANTLE_EXPORT VTService {

void exportRecordOperation();
void importRecordOperation();
void importRecordOperationWithFilePath(const QString& path);

} // namespace VTService
