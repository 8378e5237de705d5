#pragma once
// The album documents of the process: the record file's window, windows of older versions of the
// play history, song shortcuts, and play record files opened from the desktop.
//
// A document that fails to open shows the "OPEN_FILE_FAILED" alert and gets no window. Main thread.

#include "base/VTRecordDocumentOpener.h"
#include "gui/VTRecordHistoryWindow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class VTDocument;
class VTPlayRecordHandler;

class VTDocumentController : public QObject, public VTRecordDocumentOpener {
    Q_OBJECT
public:
    explicit VTDocumentController(VTPlayRecordHandler* store, QObject* parent = nullptr);
    ~VTDocumentController() override;

    // Closes every document, then opens the record file and shows its window.
    void openRecordFile(const QString& path) override;

    // Opens a file by its type (from its extension) and shows its window, if it has one. Null when
    // it failed (after the alert) or has no window (a play record file).
    VTDocument* openDocumentWithContentsOfURL(const QString& path, bool display = true);
    // Opens an older version of the record file as a read-only window.
    VTDocument* openVersion(qint64 identifier);
    // Puts a version back into the record file (its present content stays in the history) and
    // reverts document to it: the song plays again.
    bool restoreVersion(VTDocument* document, qint64 identifier);

    void closeAllDocuments();
    QList<VTDocument*> documents() const { return documents_; }
    // The history list of document (made on first use).
    VTRecordHistoryWindow* historyWindow(VTDocument* document);
    VTRecordHistoryWindow* openHistory() const { return history_; }

Q_SIGNALS:
    // After a document failed to open (and its alert was dismissed).
    void openFailed(const QString& path);

private:
    void adopt(VTDocument* document);
    void followRecordFile();
    void fail(const QString& path, const QString& error);

    VTPlayRecordHandler* store_;
    QList<VTDocument*> documents_;
    QPointer<VTRecordHistoryWindow> history_;
};
