#pragma once
// How one record browser item is drawn: the cover, then title, artist and album, each on one line
// and elided. A selected item is filled with the selection colour (red 0.75, green 1, blue 0.75)
// and its texts are drawn dark on it, whichever scheme the desktop uses.

#include <QColor>
#include <QStyledItemDelegate>

class VTCoverCache;

class VTSearchItemView : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit VTSearchItemView(VTCoverCache* covers, QObject* parent = nullptr);

    // The selection colour.
    static QColor selectionColor();
    // One item's size; every item has it.
    static QSize itemSize();
    static QSize coverSize();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    VTCoverCache* covers_;
};
