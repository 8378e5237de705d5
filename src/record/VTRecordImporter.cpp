/*
 * Imports a play record file into the store in two phases: the parser hands each array element to
 * a visitor, which checks it and collects the outcome, and only after the whole file has parsed do
 * the collected elements go to the store, followed by a single save. The alert variant runs that
 * same import on the service queue, logs a failure there, and then passes the result to the main
 * queue, where the callbacks and the alert run.
 */
#include "record/VTRecordImporter.h"

#include "base/VTAlert.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTPropertyList.h"
#include "base/VTService.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordElementCheck.h"

#include <QList>
#include <QVariant>

namespace {

// Checks each element as the file is read; the store sees them only after the whole file was read.
class ElementReader : public VTPropertyList::ArrayVisitor {
public:
    // Takes the values out of entries by moving them, so the caller's list is left with moved-from
    // values.
    void dictionary(Entries& entries) override {
        VTRecordElementCheck::Values values;
        for (auto& [key, value] : entries) {
            const int index = VTRecordElementCheck::attributeIndex(key);
            // A negative index means a key that is not a song attribute; it is skipped and does
            // not cause the element to be refused here.
            if (index >= 0)
                values[static_cast<size_t>(index)] = std::move(value); // a repeated key: the last counts
        }
        elements.push_back(VTRecordElementCheck::check(std::move(values)));
    }
    void element(QVariant&&) override { elements.emplace_back(); } // not a dictionary: refused

    // Each visitor call appends exactly one entry, refused ones included, so three dictionaries
    // and one string give four entries.
    QList<VTRecordElementCheck::Element> elements;
};

} // namespace

VTRecordImporter::Result VTRecordImporter::importFile(VTPlayRecordHandler& store, const QString& path) {
    Result result;
    QString error;
    ElementReader reader;
    switch (VTPropertyList::readArrayFile(path, reader, &error)) {
    case VTPropertyList::ArrayResult::Failed:
        result.reason = error;
        return result;
    case VTPropertyList::ArrayResult::NotAnArray:
        result.reason = QStringLiteral("the root of the property list is not an array");
        return result;
    case VTPropertyList::ArrayResult::Read:
        break;
    }
    VTPlayRecordHandler::MergeCount count = store.addFileElements(reader.elements);
    // The counts are copied before the early returns below, so a failed import still reports them.
    result.ok = count.ok;
    result.failed = count.failed;
    if (result.ok == 0) {
        result.reason = reader.elements.isEmpty()
                            ? QStringLiteral("the play record file holds no songs")
                            : QStringLiteral("no song of the play record file was accepted");
        return result;
    }
    if (!store.saveMerged(count)) {
        // Reported as failed: nothing of the file reached the store, nor will later.
        result.reason = QStringLiteral("the record store could not be saved");
        // Here ok is above zero although nothing was saved, so callers must test succeeded rather
        // than ok.
        return result;
    }
    result.succeeded = true;
    return result;
}

void VTRecordImporter::importFileWithAlerts(VTPlayRecordHandler& store, const QString& path,
                                            std::function<void(const Result&)> completion,
                                            std::function<void()> beforeAlert) {
    // Only the pointer is captured, so the store must outlive the queued work.
    VTPlayRecordHandler* target = &store;
    // The lambda is mutable because a const capture could not be moved on to the main queue, only
    // copied.
    VTService::performOnServiceQueue(
        [target, path, completion = std::move(completion), beforeAlert = std::move(beforeAlert)]() mutable {
            const Result result = importFile(*target, path);
            if (!result.succeeded)
                VTErrorLog::logErrorWith(QStringLiteral("VTService"),
                                         QStringLiteral("importRecordOperationWithFilePath"),
                                         QStringLiteral("%1: %2").arg(path, result.reason));
            VTService::performOnMainQueue([result, completion = std::move(completion),
                                           beforeAlert = std::move(beforeAlert)] {
                // Both callbacks default to an empty std::function, which throws
                // std::bad_function_call when called.
                if (beforeAlert)
                    beforeAlert();
                const QStringList buttons{QStringLiteral("OK")};
                if (result.succeeded) {
                    // "SUCCESS_IMPORT_DETAIL" takes %1 (accepted) and %2 (refused).
                    VTAlert::run(VTAlert::Style::Informational, VTLocalized::text("SUCCESS_IMPORT"),
                                 VTLocalized::text("SUCCESS_IMPORT_DETAIL").arg(result.ok).arg(result.failed),
                                 buttons);
                } else {
                    VTAlert::run(VTAlert::Style::Critical, VTLocalized::text("IMPORT_FAILED"),
                                 VTLocalized::text("IMPORT_FAILED_DETAIL"), buttons);
                }
                if (completion)
                    completion(result);
            });
        });
}
