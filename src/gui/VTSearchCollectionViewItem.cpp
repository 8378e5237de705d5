/*
 * Ties a view to a persistent index, reading attributes from the model and the selection from the
 * view's selection model on each call. The index follows its row when rows move and turns invalid
 * when the row is removed or the model is reset; then the texts come back empty and setSelected
 * does nothing.
 */
#include "gui/VTSearchCollectionViewItem.h"

#include "gui/VTSearchSongModel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

VTSearchCollectionViewItem::VTSearchCollectionViewItem(QAbstractItemView* view, const QModelIndex& index)
    : view_(view), index_(index) {}

QString VTSearchCollectionViewItem::sid() const {
    return index_.data(VTSearchSongModel::SidRole).toString();
}

QString VTSearchCollectionViewItem::ssid() const {
    return index_.data(VTSearchSongModel::SsidRole).toString();
}

QString VTSearchCollectionViewItem::title() const {
    return index_.data(Qt::DisplayRole).toString();
}

bool VTSearchCollectionViewItem::isSelected() const {
    return isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(index_);
}

void VTSearchCollectionViewItem::setSelected(bool flag) {
    if (!isValid() || !view_->selectionModel())
        return;
    view_->selectionModel()->select(index_, flag ? QItemSelectionModel::ClearAndSelect
                                                 : QItemSelectionModel::Deselect);
    view_->update(index_);
}
