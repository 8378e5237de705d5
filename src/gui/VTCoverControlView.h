#pragma once
// The panel's cover view: the cover slide (VTCoverSlide) and the bit-rate bar
// (VTBitrateControlLayer) in one button.
//
// While the mouse is over the view the slide dims to 0.6 and the bar slides 20 points in over the
// cover's top edge; when it leaves, both go back. A mouse-down is offered to the bar's hitPostion
// first; when the bar does not take it, the view is clicked (the panel opens the album window).
// With keyboard focus, Space clicks it and 1, 2, 3 choose 64, 128, 192 kbps as the bar's items do.
//
// Screen readers find the song's title, artist and album as three labels over the slide's lines
// (the slide paints the lines itself; the labels draw nothing) and, together, as the description.

#include <QAbstractButton>

#include <array>

class QLabel;
class QPropertyAnimation;
class QVariantAnimation;
class VTBitrateControlLayer;
class VTCoverSlide;

class VTCoverControlView : public QAbstractButton {
    Q_OBJECT
public:
    // Where the bar stands while shown and while hidden (its top edge, in the view's coordinates).
    static constexpr int kBarShownY = -20;
    static constexpr int kBarHiddenY = -50;
    static constexpr int kHoverAnimationMs = 250;

    explicit VTCoverControlView(QWidget* parent = nullptr);

    VTCoverSlide* slide() const { return slide_; }
    VTBitrateControlLayer* bitratelayer() const { return bitratelayer_; }

    void setPlayingInfo(const QString& title, const QString& artist, const QString& album);
    void setAlbumImage(const QImage& image);

    void setDark(bool dark);

    QSize sizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    VTCoverSlide* slide_;
    VTBitrateControlLayer* bitratelayer_;
    QPropertyAnimation* barMove_;
    QVariantAnimation* dim_;
    std::array<QLabel*, 3> songLines_{}; // title, artist, album
    bool pressedOutsideBar_ = false;
    // The focus ring shows only for focus that came from the keyboard.
    bool keyboardFocus_ = false;
};
