#pragma once
// The record browser: a floating window over every song of the play record, most recently played
// first, with a filter field (title, artist, album, as one types).
//
// One shared instance for the process; showing it again raises the same window. The list follows
// the store while the window exists: songs that start or are imported appear without reopening.

#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;
class VTCoverCache;
class VTPlayRecordHandler;
class VTSearchCollectionView;
class VTSearchSongModel;

class VTSearchPanelController : public QWidget {
    Q_OBJECT
public:
    // The process-wide browser over the shared record store, made on the first call.
    static VTSearchPanelController* sharedSearchPanel();

    explicit VTSearchPanelController(VTPlayRecordHandler* store, QWidget* parent = nullptr);
    ~VTSearchPanelController() override;

    // Shows and raises the window; the first call loads the list.
    void showWindow();

    VTSearchCollectionView* collectionview() const { return collectionview_; }
    VTSearchSongModel* arrayController() const { return arrayController_; }
    VTPlayRecordHandler* contextObject() const { return store_; }
    QLineEdit* filterField() const { return filter_; }

protected:
    void changeEvent(QEvent* event) override;
    // However the window is shown (showWindow or show), the first showing loads the list.
    void showEvent(QShowEvent* event) override;

private:
    void windowDidLoad();
    void updateStatus();
    void keepSelection();

    VTPlayRecordHandler* store_;
    VTCoverCache* covers_ = nullptr;
    VTSearchSongModel* arrayController_ = nullptr;
    VTSearchCollectionView* collectionview_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* refresh_ = nullptr;
    QString selectedSid_;
    bool loadedOnce_ = false;
};
