#include "record/VTRecordFileOpener.h"

#include "base/VTDesktopHooks.h"
#include "base/VTRecordDocumentOpener.h"

void VTRecordFileOpener::open(const QString& recordFile) {
    VTRecordDocumentOpener* opener = VTDesktopHooks::installed().documentOpener;
    if (opener && !recordFile.isEmpty())
        opener->openRecordFile(recordFile);
}
