/*
 * Builds the login form and offers small methods that switch its visible state; no button is
 * connected to an action here. The captcha button has two faces, a title or a picture, set by
 * showCaptchaTitle() and showCaptchaImage(), and captchaButtonShowsImage() tells them apart by the
 * icon. The error line is shown and hidden without giving up its room. The constructor ends with
 * the title face and the error hidden.
 */
#include "gui/VTPrefsLoginView.h"

#include "base/VTLocalized.h"
#include "gui/VTPrefsStyle.h"
#include "gui/VTSpinner.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The service's medium captcha picture, and the button's room around it.
const QSize kCaptchaSize(180, 50);
// Added once to the width and once to the height, so it covers both sides together: 8 left and
// right, 5 above and below.
const QSize kCaptchaPadding(16, 10);

// Makes a line edit owned by parent. One text serves as description and placeholder, so screen
// readers still have the hint once typing hides the placeholder.
QLineEdit* field(QWidget* parent, const char* nameKey, const char* descriptionKey) {
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(VTLocalized::text(nameKey));
    edit->setAccessibleDescription(VTLocalized::text(descriptionKey));
    edit->setPlaceholderText(VTLocalized::text(descriptionKey));
    edit->setClearButtonEnabled(false);
    return edit;
}
} // namespace

VTPrefsLoginView::VTPrefsLoginView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(VTLocalized::text("PREF_LOGIN"));

    email = field(this, "PREF_LOGIN_EMAIL", "PREF_LOGIN_EMAIL_DESCRIPTION");
    email->setObjectName(QStringLiteral("email"));
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    password = field(this, "PREF_LOGIN_PASSWORD", "PREF_LOGIN_PASSWORD_DESCRIPTION");
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                  Qt::ImhNoAutoUppercase);
    captcha = field(this, "PREF_LOGIN_CAPTCHA", "PREF_LOGIN_CAPTCHA_DESCRIPTION");
    captcha->setObjectName(QStringLiteral("captcha"));
    captcha->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);

    captchaButton = new QPushButton(this);
    captchaButton->setObjectName(QStringLiteral("captchaButton"));
    // 0, 1 and 2 mark the captcha, submit and reset buttons, so a shared handler can tell them
    // apart.
    captchaButton->setProperty("tag", 0);
    captchaButton->setAutoDefault(false);
    // One size whatever it shows, so the form never moves: room for the picture and for the
    // longer of its two titles; a picture is scaled into it.
    const QFontMetrics metrics = captchaButton->fontMetrics();
    // Measured in the button's own font and on the translated titles, so a long translation widens
    // the button.
    const int titleWidth = std::max(metrics.horizontalAdvance(VTLocalized::text("点击获取验证码")),
                                    metrics.horizontalAdvance(VTLocalized::text("FETCH_CAPTCHA_FAILED")));
    // With titles up to 180 wide the picture decides: 180 + 16 by 50 + 10, or 196 by 60. A title
    // 220 wide makes it 236 by 60.
    captchaButton->setFixedSize(std::max(kCaptchaSize.width(), titleWidth) + kCaptchaPadding.width(),
                                kCaptchaSize.height() + kCaptchaPadding.height());
    captchaButton->setIconSize(kCaptchaSize);
    captchaButton->setAccessibleName(VTLocalized::text("PREF_LOGIN_CAPTCHA_BUTTON"));
    captchaButton->setAccessibleDescription(VTLocalized::text("PREF_LOGIN_CAPTCHA_BUTTON_DESCRIPTION"));
    captchaButton->setToolTip(VTLocalized::text("PREF_LOGIN_CAPTCHA_BUTTON_DESCRIPTION"));

    submitButton = new QPushButton(VTLocalized::text("PREF_LOGIN_SUBMIT"), this);
    submitButton->setObjectName(QStringLiteral("submitButton"));
    submitButton->setProperty("tag", 1);
    // In a dialog Return presses this button from the text fields; the other two have auto-default
    // off, so getting the focus doesn't make them the default instead.
    submitButton->setDefault(true);
    submitButton->setAccessibleName(VTLocalized::text("PREF_LOGIN_SUBMIT"));
    submitButton->setAccessibleDescription(VTLocalized::text("PREF_LOGIN_SUBMIT_DESCRIPTION"));

    resetButton = new QPushButton(VTLocalized::text("PREF_LOGIN_RESET"), this);
    resetButton->setObjectName(QStringLiteral("resetButton"));
    resetButton->setProperty("tag", 2);
    resetButton->setAutoDefault(false);
    resetButton->setAccessibleName(VTLocalized::text("PREF_LOGIN_RESET"));
    resetButton->setAccessibleDescription(VTLocalized::text("PREF_LOGIN_RESET_DESCRIPTION"));

    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(true);
    // Screen readers read the error itself as the label's name.
    errorLabel->setAccessibleDescription(VTLocalized::text("PREF_LOGIN_ERROR"));
    QSizePolicy errorPolicy = errorLabel->sizePolicy();
    // The layout reserves the label's room while it's hidden, so the buttons below needn't move
    // when an error appears.
    errorPolicy.setRetainSizeWhenHidden(true);
    errorLabel->setSizePolicy(errorPolicy);
    errorLabel->setPalette(VTPrefsStyle::warningPalette(palette()));
    errorLabel->hide();

    indicator = new VTSpinner(this);
    indicator->setObjectName(QStringLiteral("indicator"));
    loginIndicator = new VTSpinner(this);
    loginIndicator->setObjectName(QStringLiteral("loginIndicator"));

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lets the line edits take the full width; under some styles a form would keep them at their
    // size hint.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto label = [this](const char* key, QWidget* buddy) {
        auto* l = new QLabel(VTLocalized::text(key), this);
        l->setTextFormat(Qt::PlainText);
        l->setBuddy(buddy);
        return l;
    };
    form->addRow(label("PREF_LOGIN_EMAIL", email), email);
    form->addRow(label("PREF_LOGIN_PASSWORD", password), password);
    auto* captchaRow = new QHBoxLayout;
    captchaRow->addWidget(captchaButton);
    captchaRow->addWidget(indicator);
    captchaRow->addStretch(1);
    form->addRow(label("PREF_LOGIN_CAPTCHA_PICTURE", captchaButton), captchaRow);
    form->addRow(label("PREF_LOGIN_CAPTCHA", captcha), captcha);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loginIndicator);
    buttons->addStretch(1);
    buttons->addWidget(resetButton);
    buttons->addWidget(submitButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(form);
    layout->addWidget(errorLabel);
    layout->addLayout(buttons);
    layout->addStretch(1);
    setMinimumWidth(460);

    setTabOrder(email, password);
    // Tab reaches the captcha picture before the field for its answer, and reset before submit, as
    // they stand on the form.
    setTabOrder(password, captchaButton);
    setTabOrder(captchaButton, captcha);
    setTabOrder(captcha, resetButton);
    setTabOrder(resetButton, submitButton);

    showCaptchaTitle(VTLocalized::text("点击获取验证码"));
}

void VTPrefsLoginView::showCaptchaTitle(const QString& title) {
    // Clearing the icon matters: captchaButtonShowsImage() reads it, and an old picture would stay
    // beside the title.
    captchaButton->setIcon(QIcon());
    captchaButton->setText(title);
    captchaButton->setFlat(false);
}

void VTPrefsLoginView::showCaptchaImage(const QImage& image) {
    const QPixmap pixmap = QPixmap::fromImage(image);
    captchaButton->setIcon(QIcon(pixmap));
    // Shrunk into the button's picture room when larger, never enlarged.
    const QSize shown =
        image.size().width() > kCaptchaSize.width() || image.size().height() > kCaptchaSize.height()
            ? image.size().scaled(kCaptchaSize, Qt::KeepAspectRatio)
            : image.size();
    // A picture of 360 by 80 is shown at 180 by 40, while one of 100 by 40 keeps its size.
    // expandedTo() turns the 0 by 0 of a null image into 1 by 1, so the icon size is never empty.
    captchaButton->setIconSize(shown.expandedTo(QSize(1, 1)));
    captchaButton->setText(QString());
    captchaButton->setFlat(true);
}

// False after a null image as well, since an icon made from a null pixmap is null.
bool VTPrefsLoginView::captchaButtonShowsImage() const {
    return !captchaButton->icon().isNull();
}

void VTPrefsLoginView::showError(const QString& text) {
    // The text goes in first, so the label appears with the new message and not the last one.
    errorLabel->setText(text);
    errorLabel->show();
}

void VTPrefsLoginView::hideError() {
    errorLabel->hide();
}

void VTPrefsLoginView::changeEvent(QEvent* event) {
    // The warning palette was computed from the old colours, so it's made again from the new ones.
    if (event->type() == QEvent::PaletteChange)
        errorLabel->setPalette(VTPrefsStyle::warningPalette(palette()));
    QWidget::changeEvent(event);
}
