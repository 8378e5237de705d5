#pragma once
// The record browser's grid: one item per song, one selected at a time.
//
// A double click (exactly two clicks) on the selected item, or Return on it, posts "playspecial"
// {"type": "song", "start": "<sid>g<ssid>g0"} with the grid as sender. A click on empty space
// clears the selection, so a double click there posts nothing.

#include "gui/VTSearchCollectionViewItem.h"

#include <QListView>
#include <QVariantMap>

#include <optional>

class VTSearchCollectionView : public QListView {
    Q_OBJECT
public:
    explicit VTSearchCollectionView(QWidget* parent = nullptr);

    // The first selected item; none when nothing is selected.
    std::optional<VTSearchCollectionViewItem> selectedItem() const;
    // The play request for an item ("song" with its start attribute for channel 0).
    static QVariantMap playRequestFor(const VTSearchCollectionViewItem& item);

    // The object the grid posts as sender (the grid itself unless set).
    void setTarget(const void* target) { target_ = target; }
    const void* target() const { return target_ ? target_ : this; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void playSelected();

    const void* target_ = nullptr;
};
