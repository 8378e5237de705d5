#pragma once
// The play history of the record file (the version browser): its older versions, newest first,
// with the date each was kept and the song's title and artist. "Open" shows one as a read-only
// album window; "Restore" makes it the record file's content again and plays the song.

#include <QDialog>

class QPushButton;
class QTreeWidget;
class VTDocument;
class VTDocumentController;
class VTPlayRecordHandler;

class VTRecordHistoryWindow : public QDialog {
    Q_OBJECT
public:
    VTRecordHistoryWindow(VTDocumentController* documents, VTDocument* document, QWidget* parent = nullptr);

    // Reads the versions again.
    void reload();
    QTreeWidget* list() const { return list_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* restoreButton() const { return restore_; }

    // The version identifier of a row; -1 for none.
    qint64 versionAt(int row) const;
    void openVersionAt(int row);
    void restoreVersionAt(int row);

private:
    void updateButtons();

    VTDocumentController* documents_;
    VTDocument* document_;
    QTreeWidget* list_;
    QPushButton* open_;
    QPushButton* restore_;
};
