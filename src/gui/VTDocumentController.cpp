/*
 * Holds the open documents and the one play history window they share. Both open paths build a
 * document with the controller as parent, fill it from a file or a stored version, let it make its
 * windows, and pass it to adopt, which lists it and connects its signals. When the store reports a
 * change, current documents on the record file reload. A document that cannot be read is deleted
 * first and then reported through fail.
 */
#include "gui/VTDocumentController.h"

#include "base/VTAlert.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "gui/VTDocument.h"
#include "gui/VTDocumentWindowController.h"
#include "gui/VTRecordHistoryWindow.h"
#include "record/VTPlayRecordHandler.h"

#include <QFileInfo>

VTDocumentController::VTDocumentController(VTPlayRecordHandler* store, QObject* parent)
    : QObject(parent), store_(store) {
    // The record file names the song that started last: its window follows each new start.
    if (store_)
        connect(store_, &VTPlayRecordHandler::versionsChanged, this, &VTDocumentController::followRecordFile,
                Qt::QueuedConnection);
}

// Runs later from the event loop, not inside the store's signal. The connection is made only with
// a store, so store_ needs no null check.
void VTDocumentController::followRecordFile() {
    for (VTDocument* document : std::as_const(documents_)) {
        if (!document->isOldVersion() && document->fileURL() == store_->recordFileURL())
            document->reloadFromFile();
    }
}

VTDocumentController::~VTDocumentController() {
    closeAllDocuments();
}

void VTDocumentController::openRecordFile(const QString& path) {
    closeAllDocuments();
    openDocumentWithContentsOfURL(path);
}

void VTDocumentController::fail(const QString& path, const QString& error) {
    VTErrorLog::logErrorWith(QStringLiteral("<VTDocumentController>"),
                             QStringLiteral("openDocumentWithContentsOfURL"),
                             QStringLiteral("%1: %2").arg(path, error));
    VTAlert::run(VTAlert::Style::Critical, VTLocalized::text("OPEN_FILE_FAILED"),
                 VTLocalized::text("OPEN_FILE_FAILED_DETAIL").arg(QFileInfo(path).fileName()),
                 {QStringLiteral("OK")});
    Q_EMIT openFailed(path);
}

void VTDocumentController::adopt(VTDocument* document) {
    documents_.append(document);
    connect(document, &VTDocument::closed, this, [this](VTDocument* closed) {
        // Leaves the list before the emptiness test, so closing the last document also closes the
        // history window.
        documents_.removeAll(closed);
        if (history_ && documents_.isEmpty())
            history_->close();
        // The document is still emitting closed here, so its deletion has to wait for the event
        // loop.
        closed->deleteLater();
    });
    connect(document, &VTDocument::historyRequested, this, [this](VTDocument* d) {
        VTRecordHistoryWindow* window = historyWindow(d);
        window->reload();
        window->show();
        window->raise();
        window->activateWindow();
    });
}

VTDocument* VTDocumentController::openDocumentWithContentsOfURL(const QString& path, bool display) {
    const QString type = VTDocument::typeForPath(path);
    auto* document = new VTDocument(store_, this);
    QString error;
    // An empty type skips the read and leaves error empty, which is why the message below is
    // picked by type.
    if (type.isEmpty() || !document->readFromURL(path, type, &error)) {
        delete document;
        fail(path, type.isEmpty() ? QStringLiteral("not a document type of Vantle") : error);
        return nullptr;
    }
    document->makeWindowControllers();
    if (document->windowControllers().isEmpty()) {
        // A play record file: its question was asked, nothing stays open.
        delete document;
        return nullptr;
    }
    // Adopted before it is shown, so that its signals are already connected once the user can
    // close the window.
    adopt(document);
    if (display)
        document->showWindows();
    return document;
}

VTDocument* VTDocumentController::openVersion(qint64 identifier) {
    if (!store_)
        return nullptr;
    for (const VTRecordVersion& version : store_->otherVersions()) {
        if (version.identifier != identifier)
            continue;
        auto* document = new VTDocument(store_, this);
        QString error;
        if (!document->readFromVersion(version.content, version.date, &error)) {
            delete document;
            fail(QStringLiteral("record.vtsid"), error);
            return nullptr;
        }
        document->makeWindowControllers();
        adopt(document);
        document->showWindows();
        return document;
    }
    return nullptr;
}

bool VTDocumentController::restoreVersion(VTDocument* document, qint64 identifier) {
    if (!store_ || !document || !documents_.contains(document))
        return false;
    // The store goes first: the document then reads the record file again and must find the
    // restored content there.
    if (!store_->restoreVersion(identifier))
        return false;
    return document->revertToContentsOfURL(store_->recordFileURL(), VTDocument::kPrivateRecordType, nullptr);
}

void VTDocumentController::closeAllDocuments() {
    if (history_)
        history_->close();
    // Works on a copy with the member already emptied, so code that runs during a delete does not
    // find dying documents in documents_.
    const QList<VTDocument*> open = documents_;
    documents_.clear();
    for (VTDocument* document : open)
        delete document;
}

VTRecordHistoryWindow* VTDocumentController::historyWindow(VTDocument* document) {
    if (history_ && history_->property("vtDocument").value<QObject*>() != document) {
        // The list belongs to another document. Deletion is deferred, so the QPointer would still
        // be set after close; clearing it lets the next block build a new window.
        history_->close();
        history_->deleteLater();
        history_.clear();
    }
    if (!history_) {
        QWidget* owner =
            document->windowControllers().isEmpty() ? nullptr : document->windowControllers().first();
        history_ = new VTRecordHistoryWindow(this, document, owner);
        // Closing deletes the window, and the QPointer then turns null, so a later request makes a
        // fresh one.
        history_->setAttribute(Qt::WA_DeleteOnClose);
        history_->setProperty("vtDocument", QVariant::fromValue<QObject*>(document));
    }
    return history_;
}
