#pragma once
// The account panel while logged in: the account's picture and name, and the logout button.

#include <QWidget>

class QImage;
class QLabel;
class QPushButton;

class VTPrefsAccountView : public QWidget {
    Q_OBJECT
public:
    explicit VTPrefsAccountView(QWidget* parent = nullptr);

    // A null picture shows the generic one.
    void showAccount(const QString& name, const QImage& picture);

    QLabel* userIconButton = nullptr;    // the account's picture
    QLabel* usernameTextField = nullptr; // its name, as plain text
    QPushButton* logoutButton = nullptr;
    // "Logged in to …", in the secondary colour.
    QLabel* loggedInLabel() const { return loggedIn_; }

protected:
    // The secondary line follows the palette (light or dark).
    void changeEvent(QEvent* event) override;

private:
    QLabel* loggedIn_ = nullptr;
};
