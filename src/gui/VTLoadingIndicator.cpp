/*
 * Draws twelve ticks in a ring and turns them with an endlessly looping animation. Showing the
 * widget starts the animation and hiding it stops it; each value it reports becomes the angle of
 * the next paint.
 */
#include "gui/VTLoadingIndicator.h"

#include <QPainter>
#include <QVariantAnimation>

VTLoadingIndicator::VTLoadingIndicator(QWidget* parent)
    : QWidget(parent), spin_(new QVariantAnimation(this)) {
    setFixedSize(32, 32);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1000);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toReal();
        update();
    });
}

bool VTLoadingIndicator::isSpinning() const {
    return spin_->state() == QAbstractAnimation::Running;
}

void VTLoadingIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    spin_->start();
}

void VTLoadingIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    spin_->stop();
}

void VTLoadingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle_);
    const QColor colour = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        QColor tick = colour;
        // Opacity climbs with i, from 0.15 for the first tick to 0.15 + 0.85 = 1.0 for the
        // twelfth, so the brightest tick leads the clockwise turn and the rest trail behind it.
        tick.setAlphaF(0.15f + 0.85f * static_cast<float>(i) / 11.0f);
        painter.setPen(QPen(tick, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -8), QPointF(0, -13));
        painter.rotate(30);
    }
}
