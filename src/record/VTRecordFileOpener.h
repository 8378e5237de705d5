#pragma once
// Showing the record file as a document, through the document opener the desktop installed
// (VTDesktopHooks): the album window of the song that started last.

#include "base/VTExport.h"

#include <QString>

class VANTLE_EXPORT VTRecordFileOpener {
public:
    VTRecordFileOpener() = delete;

    // Has the installed opener show recordFile; nothing without an opener or without a record
    // file (an empty path). Any thread; no lock of the store is involved.
    static void open(const QString& recordFile);
};
