/*
 * Paints one grid cell from model data. The cell height and the vertical positions in paint rest
 * on the same margin, cover and line constants, so a change to one sum needs the other checked.
 * The picture is asked from the cover cache on each paint; a cover not there yet leaves a
 * placeholder until a later paint finds it.
 */
#include "gui/VTSearchItemView.h"

#include "gui/VTCoverCache.h"
#include "gui/VTRecordArtwork.h"
#include "gui/VTSearchSongModel.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace {
constexpr int kMargin = 8;
constexpr int kCover = 128;
constexpr int kLine = 18;

const QPixmap& albumFail() {
    static const QPixmap image = [] {
        // Scaled once and kept, so cells without a cover do not repeat the smooth scaling; a null
        // image is passed on unscaled.
        const QPixmap full = VTRecordArtwork::albumFail();
        return full.isNull() ? full
                             : full.scaled(kCover, kCover, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }();
    return image;
}
} // namespace

VTSearchItemView::VTSearchItemView(VTCoverCache* covers, QObject* parent)
    : QStyledItemDelegate(parent), covers_(covers) {}

QColor VTSearchItemView::selectionColor() {
    return QColor::fromRgbF(0.75f, 1.0f, 0.75f, 1.0f);
}

QSize VTSearchItemView::itemSize() {
    // Width is 128 + 16 + 24 = 168, height 8 + 128 + 6 + 54 + 8 = 204, the 54 being three text
    // lines.
    return QSize(kCover + 2 * kMargin + 24, kMargin + kCover + 6 + 3 * kLine + kMargin);
}

QSize VTSearchItemView::coverSize() {
    return QSize(kCover, kCover);
}

QSize VTSearchItemView::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return itemSize();
}

void VTSearchItemView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    const QRect bounds = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    if (selected)
        painter->fillRect(bounds, selectionColor());

    // Cover: the cached picture, a quiet placeholder while it loads, "albumfail" when it failed.
    const QRect coverRect(bounds.x() + (bounds.width() - kCover) / 2, bounds.y() + kMargin, kCover, kCover);
    const QString picture = index.data(VTSearchSongModel::PictureRole).toString();
    QPixmap cover = covers_ ? covers_->cover(picture) : QPixmap();
    // The failure image needs a reason: no cache, no picture name or a recorded failure. A null
    // cover without one falls to the plain fill below.
    if (cover.isNull() && (!covers_ || picture.isEmpty() || covers_->failed(picture)))
        cover = albumFail();
    if (!cover.isNull()) {
        // Keeps the aspect ratio: a 256 by 192 pixmap is drawn as 128 by 96, with 16 pixels free
        // above and below.
        const QSize size = cover.size().scaled(coverRect.size(), Qt::KeepAspectRatio);
        const QRect target(coverRect.x() + (kCover - size.width()) / 2,
                           coverRect.y() + (kCover - size.height()) / 2, size.width(), size.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(target, cover);
    } else {
        painter->fillRect(coverRect, palette.color(QPalette::Midlight));
    }

    // Texts, plain and elided.
    const QColor strong = selected ? QColor(20, 20, 20) : palette.color(QPalette::Text);
    const QColor soft = selected ? QColor(60, 60, 60) : palette.color(QPalette::PlaceholderText);
    QFont titleFont = option.font;
    titleFont.setBold(true);
    const int textWidth = bounds.width() - 2 * kMargin;
    // bottom() is the last pixel row inside the cover, so text starts at offset 8 + 127 + 6 = 141
    // and three lines end at 195, within the cell's 204.
    int y = coverRect.bottom() + 6;
    // Each call moves y down one line, so the order of the calls is the order on screen.
    auto line = [&](const QString& text, const QFont& font, const QColor& colour) {
        painter->setFont(font);
        painter->setPen(colour);
        const QFontMetrics metrics(font);
        const QRect rect(bounds.x() + kMargin, y, textWidth, kLine);
        painter->drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                          metrics.elidedText(text, Qt::ElideRight, textWidth));
        y += kLine;
    };
    line(index.data(Qt::DisplayRole).toString(), titleFont, strong);
    line(index.data(VTSearchSongModel::ArtistRole).toString(), option.font, strong);
    line(index.data(VTSearchSongModel::AlbumRole).toString(), option.font, soft);

    if (option.state & QStyle::State_HasFocus) {
        QPen pen(selected ? QColor(40, 120, 40) : palette.color(QPalette::Highlight));
        pen.setWidth(2);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Inset by one pixel so that the two-pixel outline stays inside the cell.
        painter->drawRect(bounds.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}
