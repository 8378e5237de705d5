/*
 * Joins the cover slide and the bit-rate bar into one button. Hovering runs two animations, one
 * dimming the slide and one moving the bar. A left press is offered to the bar first and triggers
 * the button if the bar does not take it; the keys 1 to 3 reach the bar's rates without the mouse.
 * Drawing is left to the two children, which get song data, colours and focus state from here.
 */
#include "gui/VTCoverControlView.h"

#include "gui/VTBitrateControlLayer.h"
#include "gui/VTCoverSlide.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVariantAnimation>

// The bar is created after the slide, so it lies above it.
VTCoverControlView::VTCoverControlView(QWidget* parent)
    : QAbstractButton(parent), slide_(new VTCoverSlide(this)), bitratelayer_(new VTBitrateControlLayer(this)),
      barMove_(new QPropertyAnimation(bitratelayer_, "pos", this)), dim_(new QVariantAnimation(this)) {
    setFixedSize(VTCoverSlide::kWidth, VTCoverSlide::kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    slide_->move(0, 0);
    // The bar starts beyond the far edge, out of view.
    bitratelayer_->move(0, height());
    barMove_->setDuration(kHoverAnimationMs);
    dim_->setDuration(kHoverAnimationMs);
    // The slide's opacity is set through a plain method, so the animation's values are passed on
    // by hand.
    connect(dim_, &QVariantAnimation::valueChanged, slide_,
            [this](const QVariant& value) { slide_->setSlideOpacity(value.toReal()); });
}

QSize VTCoverControlView::sizeHint() const {
    return {VTCoverSlide::kWidth, VTCoverSlide::kHeight};
}

void VTCoverControlView::setPlayingInfo(const QString& title, const QString& artist, const QString& album) {
    slide_->setTitle(title, artist, album);
    // Screen readers read the song lines in order: title, artist, album.
    QStringList lines;
    // Empty parts are left out, so a song without an artist reads as "title, album" with no stray
    // comma.
    for (const QString& line : {title, artist, album})
        if (!line.isEmpty())
            lines << line;
    setAccessibleDescription(lines.join(QStringLiteral(", ")));
}

void VTCoverControlView::setAlbumImage(const QImage& image) {
    slide_->setFrontCoverImage(image);
}

void VTCoverControlView::setDark(bool dark) {
    slide_->setDark(dark);
}

void VTCoverControlView::setHovered(bool hovered) {
    // Both animations start from the present values, so a pointer that leaves halfway through
    // turns the movement round without a jump.
    dim_->stop();
    dim_->setStartValue(slide_->slideOpacity());
    dim_->setEndValue(hovered ? 0.6 : 1.0);
    dim_->start();
    barMove_->stop();
    barMove_->setStartValue(bitratelayer_->pos());
    barMove_->setEndValue(QPoint(0, hovered ? kBarShownY : kBarHiddenY));
    barMove_->start();
}

void VTCoverControlView::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void VTCoverControlView::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void VTCoverControlView::mousePressEvent(QMouseEvent* event) {
    pressedOutsideBar_ = false;
    if (event->button() != Qt::LeftButton) {
        // Other buttons are left for the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    // The bar lets the mouse through, so the press arrives here, in this view's coordinates. If
    // the bar takes it, the button's own action does not run.
    if (bitratelayer_->hitPostion(event->position()))
        return;
    // Set before click(), so the flag already holds while the connected slots run.
    pressedOutsideBar_ = true;
    // The action runs on the press, and mouseReleaseEvent therefore does not call the base class.
    click();
}

void VTCoverControlView::mouseReleaseEvent(QMouseEvent* event) {
    // The action went with the mouse-down.
    event->accept();
    pressedOutsideBar_ = false;
}

void VTCoverControlView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_3) {
        // The three key codes follow one another, so Key_2 gives index 1 and the rate 128. This
        // takes the same path as a click on the item, including the paid-account check.
        bitratelayer_->chooseRate(VTBitrateControlLayer::kRates[key - Qt::Key_1]);
        event->accept();
        return;
    }
    // Other keys keep the button's usual behaviour, such as Space for a click.
    QAbstractButton::keyPressEvent(event);
}

// QAbstractButton leaves paintEvent pure virtual, so this empty body has to exist.
void VTCoverControlView::paintEvent(QPaintEvent*) {
    // The slide covers the whole view and draws the focus ring.
}

void VTCoverControlView::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Focus by mouse or by the window becoming active shows no ring, the same rule as in VTButton.
    keyboardFocus_ =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    slide_->setFocusRing(keyboardFocus_);
}

void VTCoverControlView::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
    // The slide keeps its own ring state, so clearing keyboardFocus_ alone would leave the ring
    // drawn.
    slide_->setFocusRing(false);
}
