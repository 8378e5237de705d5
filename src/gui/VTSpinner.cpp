/*
 * Draws a ring of fading ticks whose darkest tick moves round on a timer. Starting and stopping
 * switch the timer and the visibility together. Each timeout only advances step_ and requests a
 * repaint; paintEvent derives every tick's alpha from step_.
 */
#include "gui/VTSpinner.h"

#include "base/VTLocalized.h"

#include <QPainter>
#include <QPalette>

namespace {
constexpr int kTicks = 12;
constexpr int kStepMs = 80;
} // namespace

VTSpinner::VTSpinner(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(VTLocalized::text("PREF_BUSY"));
    setAccessibleDescription(VTLocalized::text("PREF_BUSY_DESCRIPTION"));
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kTicks;
        update();
    });
    // An explicit hide keeps the spinner hidden when its parent is shown, until startAnimation()
    // is called.
    hide();
}

void VTSpinner::startAnimation() {
    step_ = 0;
    timer_.start();
    show();
}

void VTSpinner::stopAnimation() {
    timer_.stop();
    hide();
}

QSize VTSpinner::sizeHint() const {
    return {18, 18};
}

void VTSpinner::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::WindowText);
    QPen pen;
    pen.setWidthF(qMax(1.5, side / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kTicks; ++i) {
        // The tick at the current step is the darkest; the others fade behind it.
        const int age = (step_ - i + kTicks) % kTicks;
        // Age 0 is opaque and age 11 has an alpha of about 0.22, so even the oldest tick stays
        // visible.
        colour.setAlphaF(static_cast<float>(1.0 - age / static_cast<double>(kTicks) * 0.85));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        painter.rotate(360.0 / kTicks);
    }
}
