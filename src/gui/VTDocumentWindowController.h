#pragma once
// The album window of a document: a preview tab (cover, title, artist, play-album and album-page
// buttons, the revert button that opens the play history) and a detail tab with the album's facts
// from the music data host. Ctrl+1 and Ctrl+2 choose the tabs.
//
// Each choice of the detail tab fetches the album again (VTAlbumDetailController, which never
// blocks this thread), unless a fetch of this window is still under way: then it only shows the
// tab. The window shows what the fetch hands it (VTAlbumDetailView).

#include "album/VTAlbumDetailView.h"

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class VTAlbumDetailController;
class VTDetailViewController;
class VTDocument;

class VTDocumentWindowController : public QWidget, public VTAlbumDetailView {
    Q_OBJECT
public:
    explicit VTDocumentWindowController(VTDocument* document, QWidget* parent = nullptr);
    ~VTDocumentWindowController() override;

    VTDocument* document() const { return document_; }
    void showWindow();

    // Fills the window from the document's song.
    void setupWindowForDocument(VTDocument* document);
    // "ALBUM_DOCUMENT_TITLE" with the album title.
    QString windowTitleForDocumentDisplayName(const QString& name) const;

    // The tab bar's choice: 0 preview, 1 detail (fetches the album).
    void tabBarDidSelectItem(int tag);
    // VTAlbumDetailView: the spinner, the status line, and the detail tab built from the answer.
    void setDetailProgress(bool running) override;
    void setDetailStatus(const QString& text) override;
    void displayDetailView(const QMap<QString, QString>& info, const std::optional<QString>& summary,
                           const QStringList& tracks) override;
    void playAlbum();
    void openAlbumLocation();
    void revert();

    // The play request playAlbum posts.
    QVariantMap albumPlayRequest() const;

    // Widgets, for the keyboard and for tests.
    QStackedWidget* tabView() const { return tabView_; }
    QToolButton* tabButton(int tag) const;
    QPushButton* revertButton() const { return revertButton_; }
    QToolButton* albumCoverButton() const { return albumCoverButton_; }
    QLabel* songTitle() const { return songTitle_; }
    QLabel* artist() const { return artist_; }
    QLabel* indicatorText() const { return indicatorText_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    VTDetailViewController* detailView() const { return detailView_; }
    bool isFetchingDetail() const;

    QString albumTitle() const { return albumTitle_; }
    QString aid() const { return aid_; }
    QString albumLocation() const { return albumLocation_; }

Q_SIGNALS:
    void windowClosed();
    // After a detail fetch ended, however it ended.
    void detailFetchFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void windowDidLoad();
    void buildTabButton();
    void paintTabIcons();
    void showCover(const QImage& image);

    VTDocument* document_;
    VTAlbumDetailController* detailFetch_ = nullptr;
    quint64 coverGeneration_ = 0;

    QButtonGroup* tabBar_ = nullptr;
    QStackedWidget* tabView_ = nullptr;
    QPushButton* revertButton_ = nullptr;
    QToolButton* albumCoverButton_ = nullptr;
    QLabel* songTitle_ = nullptr;
    QLabel* artist_ = nullptr;
    QLabel* versionNote_ = nullptr;
    QPushButton* playAlbumButton_ = nullptr;
    QPushButton* albumPageButton_ = nullptr;
    QLabel* indicatorText_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QScrollArea* detailArea_ = nullptr;
    VTDetailViewController* detailView_ = nullptr;

    QString albumTitle_;
    QString aid_;
    QString albumLocation_;
};
