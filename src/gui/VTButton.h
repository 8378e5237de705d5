#pragma once
// A button drawn from one of the program's named images that lights up under the mouse: while the
// pointer is over an enabled button, the image "<name>_mouseover" replaces "<name>" when it exists.
//
// The button carries the tag its action is sent with. It takes keyboard focus (Space activates)
// and draws a focus ring; a disabled button is drawn faded. While `dark` is set the images' dark
// variants are drawn where they exist (VTArtwork::themedName).

#include <QAbstractButton>
#include <QString>

class VTButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VTButton(const QString& imageName, int tag, QWidget* parent = nullptr);

    int tag() const { return tag_; }

    // The plain image's name (never the "_mouseover" one).
    QString imageName() const { return imageName_; }
    void setImageName(const QString& name);
    // The name of the image drawn now.
    QString currentImageName() const;
    bool isHovered() const { return hovered_; }

    // A picture drawn instead of the named image (the account's picture); null restores the image.
    void setPicture(const QImage& picture);

    void setDark(bool dark);

    QSize sizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString imageName_;
    int tag_;
    bool hovered_ = false;
    bool dark_ = false;
    QImage picture_;
    // The focus ring shows only for focus that came from the keyboard.
    bool keyboardFocus_ = false;
};
