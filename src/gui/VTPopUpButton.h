#pragma once
// A channel button of the panel, drawn as the channel menu's buttons are: a light box with a
// 1-point grey border, a right-pointing triangle 10 high whose base stands 20 from the right edge,
// and the title 10 from the left, cut at the end. While pressed the triangle is filled and the
// box takes the selection colour. On a dark scheme the box takes the palette's base colour.
// Clicking it (or Space / Return / Down with focus) asks for its menu.

#include <QAbstractButton>

#include <algorithm>

class VTPopUpButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VTPopUpButton(int tag, QWidget* parent = nullptr);

    int tag() const { return tag_; }
    // The title is drawn as plain text (an "&" in it is no mnemonic) and is the accessible name.
    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setDark(bool dark);
    // Wide enough for the whole title beside the triangle.
    QSize sizeHint() const override;
    // The room the title has at the button's width (the title is cut beyond it).
    int titleWidth() const { return std::max(0, width() - kChrome); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The title starts 10 from the left edge and ends 30 before the right one (the triangle).
    static constexpr int kChrome = 40;
    int tag_;
    QString title_;
    bool dark_ = false;
    // The focus ring shows only for focus that came from the keyboard.
    bool keyboardFocus_ = false;
};
