#pragma once
// A small busy indicator: a ring of ticks that turns while the work it stands for runs.
//
// Hidden while stopped, so a stopped spinner takes no attention; its place in a layout is kept
// (retainSizeWhenHidden) so the form does not jump when it starts. Colours come from the palette,
// so it follows the desktop's light or dark scheme.

#include <QTimer>
#include <QWidget>

class VTSpinner : public QWidget {
    Q_OBJECT
public:
    explicit VTSpinner(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return timer_.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};
