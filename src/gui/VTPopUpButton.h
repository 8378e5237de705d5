#pragma once
// A channel button of the panel, drawn as the channel menu's buttons are: a light box with a
// 1-point grey border, a right-pointing triangle 10 high whose base stands 20 from the right edge,
// and the title 10 from the left, cut at the end. While pressed the triangle is filled and the
// box takes the selection colour. On a dark scheme the box takes the palette's base colour.
// Clicking it (or Space / Return / Down with focus) asks for its menu.

#include <QAbstractButton>

class VTPopUpButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VTPopUpButton(int tag, QWidget* parent = nullptr);

    int tag() const { return tag_; }
    // The title is drawn as plain text (an "&" in it is no mnemonic) and is the accessible name.
    void setTitle(const QString& title);
    QString title() const { return title_; }
    void setDark(bool dark);
    QSize sizeHint() const override { return {120, 24}; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int tag_;
    QString title_;
    bool dark_ = false;
    // The focus ring shows only for focus that came from the keyboard.
    bool keyboardFocus_ = false;
};
