/*
 * Shows songs as a wrapped icon grid and turns a double click or Return into a play request. The
 * mouse handlers let QListView act first, so the selection is already up to date when they clear
 * it or play. Both play routes end in playSelected, which posts the request for the selected item
 * on the notification bus.
 */
#include "gui/VTSearchCollectionView.h"

#include "base/VTNotificationBus.h"

#include <QKeyEvent>
#include <QMouseEvent>

VTSearchCollectionView::VTSearchCollectionView(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionRectVisible(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSpacing(4);
    setMouseTracking(false);
}

std::optional<VTSearchCollectionViewItem> VTSearchCollectionView::selectedItem() const {
    if (!selectionModel())
        return std::nullopt;
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    // The handle takes a non-const view because its setSelected changes the selection; this const
    // method only reads, hence the cast.
    return VTSearchCollectionViewItem(const_cast<VTSearchCollectionView*>(this), selected.first());
}

QVariantMap VTSearchCollectionView::playRequestFor(const VTSearchCollectionViewItem& item) {
    // A sid of 12 and an ssid of 34 give "12g34g0". Passing both to one arg call replaces them in
    // a single pass, so a "%2" inside the sid would not be taken for a marker.
    return {{QStringLiteral("type"), QStringLiteral("song")},
            {QStringLiteral("start"), QStringLiteral("%1g%2g0").arg(item.sid(), item.ssid())}};
}

void VTSearchCollectionView::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid())
        clearSelection();
}

void VTSearchCollectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The grid's own handling first (it selects the item under the pointer); Qt reports only the
    // second click of a series as a double click, so a third click is a plain press again.
    QListView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (!indexAt(event->position().toPoint()).isValid()) {
        clearSelection();
        return;
    }
    playSelected();
}

void VTSearchCollectionView::keyPressEvent(QKeyEvent* event) {
    // Return without a selection goes on to QListView, as other keys do.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selectedItem()) {
        playSelected();
        return;
    }
    QListView::keyPressEvent(event);
}

void VTSearchCollectionView::playSelected() {
    const auto item = selectedItem();
    if (!item)
        return;
    VTNotificationBus::shared().post(kPlaySpecialNotification, target(), playRequestFor(*item));
}
