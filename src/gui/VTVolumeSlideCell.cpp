/*
 * Maps a volume from 0.0 to 1.0 onto the integer range of QAbstractSlider and paints track and
 * knob itself. Pointer, keyboard and programmatic changes all end in setValue, whose valueChanged
 * signal repaints the widget and, unless silent_ is set, emits volumeChosen. dragging_ keeps
 * outside updates from moving the knob under the user's pointer.
 */
#include "gui/VTVolumeSlideCell.h"

#include "gui/VTArtwork.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

VTVolumeSlideCell::VTVolumeSlideCell(QWidget* parent) : QAbstractSlider(parent) {
    setFixedSize(kWidth, kHeight);
    setOrientation(Qt::Horizontal);
    setRange(0, kSteps);
    // One arrow step is 1000 / 20 = 50, a volume change of 0.05; one page step is 200, a change of
    // 0.2.
    setSingleStep(kSteps / 20);
    setPageStep(kSteps / 5);
    setFocusPolicy(Qt::StrongFocus);
    // Keyboard steps and drags reach the panel as the user's choice; setVolume stays silent.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int value) {
        update();
        if (!silent_)
            Q_EMIT volumeChosen(static_cast<double>(value) / kSteps);
    });
}

double VTVolumeSlideCell::knobX(double value) {
    // 0.0 gives 21, 0.5 gives 109 and 1.0 gives 197, where the knob's right edge is at 229.
    return std::clamp(value, 0.0, 1.0) * kKnobTravel + kKnobOrigin;
}

double VTVolumeSlideCell::valueAtX(double x) {
    // Inverse of knobX, shifted by half a knob: x = 125 gives (125 - 16 - 21) / 176 = 0.5.
    // Positions up to 37 give 0.0 and those from 213 on give 1.0.
    return std::clamp((x - kKnobWidth / 2.0 - kKnobOrigin) / kKnobTravel, 0.0, 1.0);
}

void VTVolumeSlideCell::setVolume(double volume) {
    if (dragging_)
        return; // the user's drag wins over the echo of its own change
    // valueChanged is emitted inside setValue, so the flag needs to be set only around that call.
    // The knob is still repainted.
    silent_ = true;
    setValue(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * kSteps)));
    silent_ = false;
}

void VTVolumeSlideCell::setDark(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    update();
}

void VTVolumeSlideCell::chooseAt(double x) {
    // setValue emits nothing when the rounded step is unchanged, so small pointer moves within one
    // step do not repeat volumeChosen.
    setValue(static_cast<int>(std::lround(valueAtX(x) * kSteps)));
}

void VTVolumeSlideCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    setSliderDown(true);
    chooseAt(event->position().x());
    event->accept();
}

void VTVolumeSlideCell::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        event->ignore();
        return;
    }
    chooseAt(event->position().x());
    event->accept();
}

void VTVolumeSlideCell::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_) {
        // The final position is applied while dragging_ is still true, so a setVolume call made in
        // response to volumeChosen is still ignored.
        chooseAt(event->position().x());
        dragging_ = false;
        setSliderDown(false);
    }
    event->accept();
}

void VTVolumeSlideCell::wheelEvent(QWheelEvent* event) {
    // Replaces the base class handler, which would change the value itself; an ignored event goes
    // on to the parent widget.
    event->ignore();
}

void VTVolumeSlideCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = devicePixelRatioF();
    const QPixmap back =
        VTArtwork::themedPixmap(QStringLiteral("volume_back"), QSize(kWidth, kHeight), dpr, dark_);
    if (!back.isNull()) {
        painter.drawPixmap(0, 0, back);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Mid));
        // Without artwork, a 4 pixel bar is drawn from 21 to 229, exactly the span the knob can
        // cover.
        painter.drawRoundedRect(QRectF(kKnobOrigin, kHeight / 2.0 - 2, kKnobTravel + kKnobWidth, 4), 2, 2);
    }
    const QRectF knob(knobX(volume()), 0, kKnobWidth, kHeight);
    const QPixmap slider =
        VTArtwork::themedPixmap(QStringLiteral("volume_slider"), QSize(kKnobWidth, kHeight), dpr, dark_);
    if (!slider.isNull()) {
        painter.drawPixmap(knob.topLeft(), slider);
    } else {
        painter.setPen(palette().color(QPalette::Dark));
        painter.setBrush(palette().color(QPalette::Button));
        painter.drawRoundedRect(knob.adjusted(6, 2, -6, -2), 6, 6);
    }
    if (hasFocus() && keyboardFocus_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(knob.adjusted(4, 1, -4, -1), 6, 6);
    }
}

void VTVolumeSlideCell::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // A mouse click also gives focus under StrongFocus, but its reason is not listed here, so
    // clicking draws no ring.
    keyboardFocus_ =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractSlider::focusInEvent(event);
    update();
}

void VTVolumeSlideCell::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractSlider::focusOutEvent(event);
    update();
}
