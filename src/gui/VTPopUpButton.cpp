/*
 * Paints and drives a custom button with a title and a right-pointing triangle. The setters ask
 * for a repaint on a real change, and paintEvent() derives the look from that state plus the
 * pressed, enabled and focus flags. sizeHint() and titleWidth() share kChrome, which keeps the
 * room asked for and the room drawn into in step. The focus handlers record how focus arrived, for
 * the ring.
 */
#include "gui/VTPopUpButton.h"

#include "base/VTLocalized.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

VTPopUpButton::VTPopUpButton(int tag, QWidget* parent) : QAbstractButton(parent), tag_(tag) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(24);
    setAccessibleName(VTLocalized::text("PANEL_CHANNEL"));
}

void VTPopUpButton::setTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    // An empty title falls back to the generic name, so screen readers still have something to
    // read.
    setAccessibleName(title.isEmpty() ? VTLocalized::text("PANEL_CHANNEL") : title);
    updateGeometry();
    update();
}

// A title 60 wide asks for 40 + 1 + 60 = 101; at that width titleWidth() gives 61, so the title
// isn't cut.
QSize VTPopUpButton::sizeHint() const {
    // Rounded up: the advance may be fractional on a scaled screen.
    return {kChrome + 1 + fontMetrics().horizontalAdvance(title_), 24};
}

void VTPopUpButton::setDark(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    update();
}

void VTPopUpButton::keyPressEvent(QKeyEvent* event) {
    // Down must be caught here, since the base class would use it to move the focus. Space is left
    // to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Down) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void VTPopUpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    const QPalette& pal = palette();
    const QColor box = pressed ? pal.color(QPalette::Highlight)
                       : dark_ ? pal.color(QPalette::Base)
                               : Qt::white;
    const QColor text = pressed ? pal.color(QPalette::HighlightedText)
                        : dark_ ? pal.color(QPalette::Text)
                                : Qt::black;
    const QColor border = dark_ ? pal.color(QPalette::Mid) : QColor::fromRgbF(0.6f, 0.6f, 0.6f);
    if (!isEnabled())
        painter.setOpacity(0.5);

    painter.fillRect(rect(), box);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the 1-wide line lies inside the widget and isn't clipped
    // at the edge.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

    // The triangle: base 20 left of the right edge, 10 high, vertically centred, pointing right.
    const qreal baseX = width() - 20;
    const qreal midY = height() / 2.0;
    QPainterPath triangle;
    triangle.moveTo(baseX, midY - 5);
    // 8.66 is the height of an equilateral triangle with side 10, the base running from midY - 5
    // to midY + 5.
    triangle.lineTo(baseX + 8.66, midY);
    triangle.lineTo(baseX, midY + 5);
    triangle.closeSubpath();
    painter.setPen(QPen(pressed ? pal.color(QPalette::HighlightedText) : text, 1));
    painter.setBrush(pressed ? QBrush(pal.color(QPalette::HighlightedText)) : QBrush(Qt::NoBrush));
    painter.drawPath(triangle);

    const QRect titleBox(10, 0, titleWidth(), height());
    painter.setPen(text);
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(title_, Qt::ElideRight, titleBox.width()));

    if (hasFocus() && keyboardFocus_) {
        painter.setPen(QPen(pal.color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void VTPopUpButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Set before the repaint below, which reads it; focus by mouse or from code leaves it false.
    keyboardFocus_ =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void VTPopUpButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
    update();
}
