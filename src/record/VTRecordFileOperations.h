#pragma once
// Import and export of play record files, asked for through the file dialogs.

#include <QString>

namespace VTService {

void exportRecordOperation();
void importRecordOperation();
void importRecordOperationWithFilePath(const QString& path);

} // namespace VTService
