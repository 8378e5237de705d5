#pragma once
// The login form of the account panel: user name, password and captcha, with the captcha picture
// as a button (tag 0), submit (tag 1, the default button) and reset (tag 2), the error line and the
// two spinners. The view holds no logic; VTPrefsPanelDataProvider runs the form.
//
// The password field echoes nothing readable, offers nothing to input methods' prediction or
// history, and its text is never copied out of the form except into the login request.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class VTSpinner;

class VTPrefsLoginView : public QWidget {
    Q_OBJECT
public:
    explicit VTPrefsLoginView(QWidget* parent = nullptr);

    // The captcha button without a picture: a title and its border.
    void showCaptchaTitle(const QString& title);
    // The captcha button as the picture itself, borderless and untitled.
    void showCaptchaImage(const QImage& image);
    bool captchaButtonShowsImage() const;
    void showError(const QString& text);
    void hideError();

    QLineEdit* email = nullptr;
    QLineEdit* password = nullptr;
    QLineEdit* captcha = nullptr;
    QPushButton* captchaButton = nullptr; // tag 0
    QPushButton* submitButton = nullptr;  // tag 1
    QPushButton* resetButton = nullptr;   // tag 2
    QLabel* errorLabel = nullptr;
    VTSpinner* indicator = nullptr;      // the captcha fetch
    VTSpinner* loginIndicator = nullptr; // the login request

protected:
    void changeEvent(QEvent* event) override;
};
