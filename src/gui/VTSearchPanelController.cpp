/*
 * Builds the record browser window and wires a filter field, a song model, a grid and a status
 * line together. Store changes and filter text both reach the grid through the model, and after
 * each the selection and the count are brought up to date. selectedSid_ remembers the chosen song
 * by sid, since indexes do not outlive a model reset. Loading begins at the first show, not at
 * construction.
 */
#include "gui/VTSearchPanelController.h"

#include "base/VTLocalized.h"
#include "gui/VTCoverCache.h"
#include "gui/VTRecordAppearance.h"
#include "gui/VTSearchCollectionView.h"
#include "gui/VTSearchItemView.h"
#include "gui/VTSearchSongModel.h"
#include "record/VTPlayRecordHandler.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

VTSearchPanelController* VTSearchPanelController::sharedSearchPanel() {
    // Made on the first call and not deleted here; like any widget, it needs the QApplication to
    // exist by then.
    static VTSearchPanelController* instance =
        new VTSearchPanelController(VTPlayRecordHandler::sharedRecordHandler());
    return instance;
}

VTSearchPanelController::VTSearchPanelController(VTPlayRecordHandler* store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
    windowDidLoad();
}

VTSearchPanelController::~VTSearchPanelController() = default;

void VTSearchPanelController::windowDidLoad() {
    // A floating panel above ordinary windows (the modal-panel level).
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(VTLocalized::text("RECORD_BROWSER_TITLE"));
    setObjectName(QStringLiteral("VTSearchPanel"));
    setAccessibleName(VTLocalized::text("RECORD_BROWSER_TITLE"));
    setAccessibleDescription(VTLocalized::text("RECORD_BROWSER_DESCRIPTION"));
    resize(760, 560);
    VTRecordAppearance::apply(this);

    const qreal ratio = devicePixelRatioF();
    // The cache size is in device pixels: 128 at a ratio of 2 gives 256, so covers stay sharp. The
    // ratio is read once, here.
    covers_ = new VTCoverCache(VTSearchItemView::coverSize() * ratio, this);
    arrayController_ = new VTSearchSongModel(store_, this);

    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(VTLocalized::text("RECORD_BROWSER_FILTER"));
    filter_->setClearButtonEnabled(true);
    filter_->setAccessibleName(VTLocalized::text("RECORD_BROWSER_FILTER"));
    filter_->setAccessibleDescription(VTLocalized::text("RECORD_BROWSER_FILTER_DESCRIPTION"));

    collectionview_ = new VTSearchCollectionView(this);
    // A view does not take ownership of its delegate, so the grid is also given as its parent to
    // have it deleted along.
    collectionview_->setItemDelegate(new VTSearchItemView(covers_, collectionview_));
    // 168 by 204 plus 8 each way gives grid steps of 176 by 212.
    collectionview_->setGridSize(VTSearchItemView::itemSize() + QSize(8, 8));
    collectionview_->setModel(arrayController_);
    collectionview_->setAccessibleName(VTLocalized::text("RECORD_BROWSER_GRID"));
    collectionview_->setAccessibleDescription(VTLocalized::text("RECORD_BROWSER_GRID_DESCRIPTION"));

    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setAccessibleName(VTLocalized::text("RECORD_BROWSER_STATUS"));
    status_->setAccessibleDescription(VTLocalized::text("RECORD_BROWSER_STATUS_DESCRIPTION"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(filter_);
    layout->addWidget(collectionview_, 1);
    layout->addWidget(status_);
    setTabOrder(filter_, collectionview_);

    connect(covers_, &VTCoverCache::coverReady, collectionview_->viewport(), qOverload<>(&QWidget::update));
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        arrayController_->setFilterText(text);
        keepSelection();
        updateStatus();
    });
    // Down from the filter goes into the grid; Escape clears the filter, then closes.
    connect(filter_, &QLineEdit::returnPressed, this, [this] {
        // Return with no current item also picks the first song, so a second Return plays it
        // through the grid.
        collectionview_->setFocus();
        if (!collectionview_->currentIndex().isValid() && arrayController_->rowCount() > 0)
            collectionview_->setCurrentIndex(arrayController_->index(0));
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!filter_->text().isEmpty())
            filter_->clear();
        else
            close();
    });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, filter_, [this] {
        filter_->setFocus();
        filter_->selectAll();
    });

    // A reset drops the selection without sending selectionChanged, so the sid is noted while the
    // old rows can still be read; keepSelection uses it after loading.
    connect(arrayController_, &VTSearchSongModel::modelAboutToBeReset, this, [this] {
        const auto item = collectionview_->selectedItem();
        if (item)
            selectedSid_ = item->sid();
    });
    // Restores the choice early if its song is in the model by then; the loaded handler tries
    // again.
    connect(arrayController_, &VTSearchSongModel::firstScreenLoaded, this,
            &VTSearchPanelController::keepSelection);
    connect(arrayController_, &VTSearchSongModel::loaded, this, [this] {
        keepSelection();
        updateStatus();
    });
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would miss it.
    connect(collectionview_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const auto item = collectionview_->selectedItem();
        selectedSid_ = item ? item->sid() : QString();
    });

    // Live refresh: the store's signal may come from the service queue (an import); changes that
    // come in bursts are read once.
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    // start() on a running timer begins the 200 ms again: changes at 0, 100 and 150 ms lead to one
    // reload at 350 ms.
    refresh_->setInterval(200);
    connect(refresh_, &QTimer::timeout, arrayController_, &VTSearchSongModel::reload);
    // The queued call runs in the panel's thread, where the timer must be started, even if the
    // signal is sent from another.
    if (store_)
        connect(
            store_, &VTPlayRecordHandler::songsChanged, this, [this] { refresh_->start(); },
            Qt::QueuedConnection);
    updateStatus();
}

void VTSearchPanelController::showWindow() {
    show();
    raise();
    activateWindow();
    filter_->setFocus();
}

void VTSearchPanelController::keepSelection() {
    if (selectedSid_.isEmpty())
        return;
    const int row = arrayController_->rowOfSid(selectedSid_);
    // A song missing from the list leaves selectedSid_ as it is here, so a later call can still
    // find it.
    if (row < 0)
        return;
    const QModelIndex index = arrayController_->index(row);
    collectionview_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void VTSearchPanelController::updateStatus() {
    if (!arrayController_->isLoaded()) {
        status_->setText(VTLocalized::text("RECORD_BROWSER_LOADING"));
        return;
    }
    const qsizetype all = arrayController_->songCount();
    const int shown = arrayController_->rowCount();
    // With a filter, shown fills the lowest-numbered place marker and all the next, so a
    // translated text must number them in that order.
    status_->setText(arrayController_->filterText().isEmpty()
                         ? VTLocalized::text("RECORD_BROWSER_COUNT").arg(all)
                         : VTLocalized::text("RECORD_BROWSER_FILTERED_COUNT").arg(shown).arg(all));
}

void VTSearchPanelController::showEvent(QShowEvent* event) {
    // Later shows skip this load; further reloads come from the store's change signal through the
    // timer.
    if (!loadedOnce_) {
        loadedOnce_ = true;
        arrayController_->reload();
    }
    QWidget::showEvent(event);
}

void VTSearchPanelController::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        collectionview_->viewport()->update();
    QWidget::changeEvent(event);
}
