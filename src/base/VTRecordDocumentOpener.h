#pragma once
// Opens the record file as the album document (the album window, installed by the GUI).

#include <QString>

class VTRecordDocumentOpener {
public:
    virtual ~VTRecordDocumentOpener() = default;
    // Closes every open album document, then opens the record file at path and shows its window.
    virtual void openRecordFile(const QString& path) = 0;
};
