#pragma once
// The service class: class operations only, no instances.
//
// The operations are grouped by subsystem, each group implemented in its own file:
//   src/app/VTService.cpp            data folder, service queue, main queue
//   src/links/VTService+Links.cpp    openVantleLink, cleanStartAttribute
//   src/links/VTService+Notice.cpp   showVTNotification
//   src/record/VTService+Record.cpp  importRecordOperation, exportRecordOperation, ...

#include <QString>

#include <functional>
#include <optional>

class QThreadPool;

class VTService {
public:
    VTService() = delete;

    // $XDG_DATA_HOME/vantle (~/.local/share/vantle), computed on every call; created owner-only
    // with its missing parents when absent. nullopt when it cannot be created, or when something
    // other than a folder stands in its place. May be called from any thread.
    static std::optional<QString> pathToDataFileFolder();

    // The process-wide concurrent background queue, of the default width.
    static QThreadPool* serviceQueue();
    static void performOnServiceQueue(std::function<void()> operation);
    // Runs operation on the main thread after its current work (queued, never inline).
    static void performOnMainQueue(std::function<void()> operation);

    // Links (src/links).
    static bool openVantleLink(const QString& link);
    static std::optional<QString> cleanStartAttribute(const QString& start);

    // Service notices (src/links).
    static void showVTNotification();

    // Play record files (src/record).
    static void exportRecordOperation();
    static void importRecordOperation();
    static void importRecordOperationWithFilePath(const QString& path);
};
