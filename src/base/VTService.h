#pragma once
// The service operations: free functions, no instances.
//
// VTService is a namespace that each library extends with the operations it defines:
//   base/VTService.h                 data folder, service queue, main queue
//   links/VTLinkOperations.h         openVantleLink, cleanStartAttribute
//   links/VTNoticeOperations.h       showVTNotification
//   record/VTRecordFileOperations.h  importRecordOperation, exportRecordOperation, ...

#include "base/VTExport.h"

#include <QString>

#include <functional>
#include <optional>

class QThreadPool;

namespace VTService {

// $XDG_DATA_HOME/vantle (~/.local/share/vantle), computed on every call; created owner-only
// with its missing parents when absent. nullopt when it cannot be created, or when something
// other than a folder stands in its place. May be called from any thread.
VANTLE_EXPORT std::optional<QString> pathToDataFileFolder();

// The process-wide concurrent background queue, of the default width.
VANTLE_EXPORT QThreadPool* serviceQueue();
VANTLE_EXPORT void performOnServiceQueue(std::function<void()> operation);
// Runs operation on the main thread after its current work (queued, never inline).
VANTLE_EXPORT void performOnMainQueue(std::function<void()> operation);

} // namespace VTService
