/*
 * Draws a button from a named image or, when one is set, from a picture. The setters and the
 * mouse, focus and enabled-state handlers change a few fields and ask for a repaint; paintEvent
 * then works out the whole look from them. The image name is resolved anew at each paint, so no
 * handler has to swap images.
 */
#include "gui/VTButton.h"

#include "gui/VTArtwork.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {
const QString kMouseOver = QStringLiteral("_mouseover");
}

VTButton::VTButton(const QString& imageName, int tag, QWidget* parent)
    : QAbstractButton(parent), imageName_(imageName), tag_(tag) {
    // Focus comes by Tab and by click alike; focusInEvent tells the two apart for the ring.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void VTButton::setImageName(const QString& name) {
    if (name == imageName_)
        return;
    imageName_ = name;
    update();
}

QString VTButton::currentImageName() const {
    // The enabled state is tested here too, because a button disabled under the pointer still has
    // hovered_ set. Without a "_mouseover" image the plain one stays.
    if (hovered_ && isEnabled() && VTArtwork::exists(imageName_ + kMouseOver))
        return imageName_ + kMouseOver;
    return imageName_;
}

void VTButton::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void VTButton::setDark(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    update();
}

QSize VTButton::sizeHint() const {
    return {32, 32};
}

void VTButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (!isEnabled())
        return;
    hovered_ = true;
    update();
}

void VTButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (!isEnabled())
        return;
    hovered_ = false;
    update();
}

void VTButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Both the opacity and the choice of image depend on the enabled state.
    if (event->type() == QEvent::EnabledChange)
        update();
}

void VTButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The opacity applies to the picture, the image and the fallback text alike.
    if (!isEnabled())
        painter.setOpacity(0.35);
    else if (isDown())
        painter.setOpacity(0.7);
    const QRect area = rect();
    if (!picture_.isNull()) {
        // The account picture, cropped to a square and rounded.
        const int side = std::min(area.width(), area.height());
        // QRect::center() rounds down, hence the + 1: in a 32 by 32 area the centre is 15, and 15
        // - 16 + 1 = 0 puts the square at the corner.
        const QRect target(area.center().x() - side / 2 + 1, area.center().y() - side / 2 + 1, side, side);
        QPainterPath clip;
        clip.addRoundedRect(target, 4, 4);
        painter.setClipPath(clip);
        const QSize sourceSide(std::min(picture_.width(), picture_.height()),
                               std::min(picture_.width(), picture_.height()));
        // The largest centred square of the picture: 300 by 200 gives 200 by 200 starting at x =
        // 50, y = 0.
        const QRect source((picture_.width() - sourceSide.width()) / 2,
                           (picture_.height() - sourceSide.height()) / 2, sourceSide.width(),
                           sourceSide.height());
        painter.drawImage(target, picture_, source);
        // The focus ring below must not be cut by the picture's clip.
        painter.setClipping(false);
    } else {
        const QPixmap pixmap =
            VTArtwork::themedPixmap(currentImageName(), area.size(), devicePixelRatioF(), dark_);
        // A missing image leaves the accessible name as text, so the button can still be
        // recognised.
        if (!pixmap.isNull())
            painter.drawPixmap(area.topLeft(), pixmap);
        else
            painter.drawText(area, Qt::AlignCenter, accessibleName());
    }
    if (hasFocus() && keyboardFocus_) {
        // Undoes the pressed state's fading for the ring.
        painter.setOpacity(1.0);
        QPen pen(palette().color(QPalette::Highlight), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to either side of its path, so the path is inset by 1 to keep the
        // ring inside the widget.
        painter.drawRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void VTButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Focus from a click, or from the window becoming active again, shows no ring.
    keyboardFocus_ =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void VTButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
    update();
}
