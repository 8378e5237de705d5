#pragma once
// Writing the record store to a play record file: an XML property list whose root array holds
// one dictionary per entry with its ten attributes ("date" a date, "rating_avg" a real, the rest
// strings; attributes the entry lacks are left out). The file is replaced atomically.

#include "base/VTExport.h"

#include <QString>

#include <functional>

class VTPlayRecordHandler;

class VANTLE_EXPORT VTRecordExporter {
public:
    VTRecordExporter() = delete;

    struct Result {
        enum class Status { Written, QueryFailed, WriteFailed };
        Status status = Status::QueryFailed;
        int count = 0;  // songs written
        QString reason; // why the file could not be written
    };

    // Exports before it returns: the calling thread reads the store's snapshot (the store goes on
    // recording meanwhile), the file writer formats and writes on threads of its own.
    static Result exportToFile(VTPlayRecordHandler& store, const QString& path);

    // The export the user asked for: on the service queue, then on the main thread beforeAlert
    // (if any: the end of a progress indicator), the success alert ("SUCCESS_EXPORT" with the
    // count), or the failure alert ("EXPORT_FAILED") when the file could not be written; a failed
    // store query shows nothing. completion (if any) runs last, on the main thread.
    static void exportFileWithAlerts(VTPlayRecordHandler& store, const QString& path,
                                     std::function<void(const Result&)> completion = {},
                                     std::function<void()> beforeAlert = {});
};
