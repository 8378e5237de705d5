#pragma once
// One item of the record browser's grid: a song of the list at an index, and its selection.
//
// Items are light handles made on demand (the grid draws every item with one VTSearchItemView), so
// a record of any size costs no widget per song.

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>

class QAbstractItemView;

class VTSearchCollectionViewItem {
public:
    VTSearchCollectionViewItem() = default;
    VTSearchCollectionViewItem(QAbstractItemView* view, const QModelIndex& index);

    bool isValid() const { return view_ && index_.isValid(); }
    QModelIndex index() const { return index_; }

    // The represented entry's attributes.
    QString sid() const;
    QString ssid() const;
    QString title() const;

    bool isSelected() const;
    // Selects the item alone (or clears it) and has it redrawn.
    void setSelected(bool flag);

private:
    QAbstractItemView* view_ = nullptr;
    QPersistentModelIndex index_;
};
