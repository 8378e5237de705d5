/*
 * Joins the slide, the bar and the undrawn song labels into one button and routes input between
 * them. Hovering drives two animations, the slide's opacity and the bar's position, both restarted
 * by setHovered. A left press goes to the bar first and clicks the view only when the bar declines
 * it, while the digit keys go straight to the bar's chooseRate. Song texts go to the slide for
 * drawing, and to the labels and the description for screen readers.
 */
#include "gui/VTCoverControlView.h"

#include "base/VTLocalized.h"
#include "gui/VTBitrateControlLayer.h"
#include "gui/VTCoverSlide.h"

#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVariantAnimation>

// The bar is created after the slide, so it is stacked above it. barMove_ takes the bar as its
// target, so bitratelayer_ must stay declared before it in the class.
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
    connect(dim_, &QVariantAnimation::valueChanged, slide_,
            [this](const QVariant& value) { slide_->setSlideOpacity(value.toReal()); });
    // The bar takes no focus; its rates are the view's keys.
    bitratelayer_->setAccessibleName(VTLocalized::text("PANEL_BITRATE_BAR"));
    bitratelayer_->setAccessibleDescription(VTLocalized::text("PANEL_BITRATE_BAR_DESCRIPTION"));
    // Where the slide draws the three lines (VTCoverSlide); the labels only carry their texts.
    const QRect places[] = {{10, 260, 230, 30}, {13, 283, 230, 20}, {13, 301, 230, 20}};
    const char* const descriptions[] = {"PANEL_SONG_TITLE", "PANEL_SONG_ARTIST", "PANEL_SONG_ALBUM"};
    for (std::size_t line = 0; line < songLines_.size(); ++line) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("songLine%1").arg(line));
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(places[line]);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setFocusPolicy(Qt::NoFocus);
        // Opacity 0 keeps the label unseen while Qt still counts it as shown; a hidden widget
        // would be reported to screen readers as invisible.
        auto* invisible = new QGraphicsOpacityEffect(label);
        invisible->setOpacity(0.0);
        label->setGraphicsEffect(invisible);
        label->setAccessibleDescription(VTLocalized::text(descriptions[line]));
        label->hide();
        songLines_[line] = label;
    }
}

QSize VTCoverControlView::sizeHint() const {
    return {VTCoverSlide::kWidth, VTCoverSlide::kHeight};
}

void VTCoverControlView::setPlayingInfo(const QString& title, const QString& artist, const QString& album) {
    slide_->setTitle(title, artist, album);
    // Screen readers read the song lines in order: title, artist, album.
    QStringList lines;
    const QString texts[] = {title, artist, album};
    // The slide fades to the new texts, but the labels change at once. An empty line is hidden and
    // left out of the description: title A and album B without an artist give "A, B".
    for (std::size_t line = 0; line < songLines_.size(); ++line) {
        songLines_[line]->setText(texts[line]);
        songLines_[line]->setHidden(texts[line].isEmpty());
        if (!texts[line].isEmpty())
            lines << texts[line];
    }
    setAccessibleDescription(lines.join(QStringLiteral(", ")));
}

void VTCoverControlView::setAlbumImage(const QImage& image) {
    slide_->setFrontCoverImage(image);
}

void VTCoverControlView::setDark(bool dark) {
    slide_->setDark(dark);
}

void VTCoverControlView::setHovered(bool hovered) {
    dim_->stop();
    // Both animations start from what is shown now, so a pointer leaving halfway causes no jump: a
    // slide at 0.8 goes from 0.8 back to 1.0.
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
        event->ignore();
        return;
    }
    event->accept();
    if (bitratelayer_->hitPostion(event->position()))
        return;
    pressedOutsideBar_ = true;
    // Neither this handler nor the release calls the base class, so a press sends just this one
    // click.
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
        // The range check keeps the index within 0 to 2: key 2 gives index 1, which is 128.
        // chooseRate applies the same account check as for a click.
        bitratelayer_->chooseRate(VTBitrateControlLayer::kRates[key - Qt::Key_1]);
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// QAbstractButton declares paintEvent pure virtual, so this override must exist although it draws
// nothing.
void VTCoverControlView::paintEvent(QPaintEvent*) {
    // The slide covers the whole view and draws the focus ring.
}

void VTCoverControlView::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // Focus gained by a mouse click, or by the window becoming active again, shows no ring.
    keyboardFocus_ =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    slide_->setFocusRing(keyboardFocus_);
}

void VTCoverControlView::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
    slide_->setFocusRing(false);
}
