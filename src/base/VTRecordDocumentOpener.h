#pragma once
// Opens the record file as the album document (the album window, installed by the GUI).

#include "base/VTExport.h"

#include <QString>

class VANTLE_EXPORT VTRecordDocumentOpener {
public:
    virtual ~VTRecordDocumentOpener() = default;
    // Closes every open album document, then opens the record file at path and shows its window.
    virtual void openRecordFile(const QString& path) = 0;
};
