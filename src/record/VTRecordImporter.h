#pragma once
// Merging a play record file (XML or binary property list: an array of song dictionaries) into
// the record store.
//
// The file is untrusted: one that is unreadable, too large, too deeply nested, not a property
// list, or whose root is not an array fails as a whole; an element that is not a dictionary or
// that the store refuses counts as failed. The store is saved once, after the last element, and
// only when at least one element was accepted; the new entries reach the store with that save
// alone, so when it fails, the import fails and nothing of it is stored, now or later.

#include "base/VTExport.h"

#include <QString>

#include <functional>

class VTPlayRecordHandler;

class VANTLE_EXPORT VTRecordImporter {
public:
    VTRecordImporter() = delete;

    struct Result {
        bool succeeded = false; // at least one element accepted and the store saved
        int ok = 0;             // accepted elements (known sids included)
        int failed = 0;         // refused elements
        QString reason;         // why the import failed, for the log
    };

    // Reads and merges on the calling thread.
    static Result importFile(VTPlayRecordHandler& store, const QString& path);

    // The import the user asked for: runs on the service queue, then shows the success alert
    // ("SUCCESS_IMPORT", counts ok then failed) or the failure alert ("IMPORT_FAILED") on the main
    // thread, and then calls completion (if any) on the main thread. beforeAlert (if any) runs on
    // the main thread just before the alert (the end of a progress indicator).
    static void importFileWithAlerts(VTPlayRecordHandler& store, const QString& path,
                                     std::function<void(const Result&)> completion = {},
                                     std::function<void()> beforeAlert = {});
};
