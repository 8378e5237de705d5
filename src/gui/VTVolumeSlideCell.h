#pragma once
// The panel's volume slider: the track "volume_back" over 250 × 21 and the knob "volume_slider"
// (32 × 21) whose left edge stands at value × 176 + 21, value 0.0 to 1.0.
//
// Dragging or clicking the track and the arrow, Page and Home/End keys change the value and emit
// volumeChosen; setVolume (the setting changed elsewhere) moves the knob silently. Wheel events
// are left to the panel, which turns them into volume steps.

#include <QAbstractSlider>

class VTVolumeSlideCell : public QAbstractSlider {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 21;
    static constexpr int kKnobWidth = 32;
    static constexpr int kKnobOrigin = 21;
    static constexpr int kKnobTravel = 176;
    static constexpr int kSteps = 1000;

    explicit VTVolumeSlideCell(QWidget* parent = nullptr);

    double volume() const { return static_cast<double>(value()) / kSteps; }
    void setVolume(double volume);

    // The knob's left edge for a value (value × 176 + 21).
    static double knobX(double value);
    // The value a pointer at x asks for (the knob's middle follows the pointer), clamped to 0..1.
    static double valueAtX(double x);

    void setDark(bool dark);
    QSize sizeHint() const override { return {kWidth, kHeight}; }

Q_SIGNALS:
    // The user moved the slider to this value.
    void volumeChosen(double volume);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void chooseAt(double x);

    bool dragging_ = false;
    bool silent_ = false;
    bool dark_ = false;
    // The focus ring shows only for focus that came from the keyboard.
    bool keyboardFocus_ = false;
};
