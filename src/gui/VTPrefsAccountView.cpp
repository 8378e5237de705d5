/*
 * Shows a logged-in account as a picture beside its name, with a logout button below. The
 * constructor builds the picture and name labels empty; showAccount() fills them and may be called
 * again for another account. changeEvent() recomputes the one label whose colour is derived from
 * the view's palette. The logout button is a public pointer, and no handler is attached to it
 * here.
 */
#include "gui/VTPrefsAccountView.h"

#include "account/VTAuthHelper.h"
#include "base/VTLocalized.h"
#include "gui/VTPrefsStyle.h"
#include "platform/image/VTImageFormat.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kPictureSide = 64;
}

VTPrefsAccountView::VTPrefsAccountView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(VTLocalized::text("PREF_ACCOUNT"));

    userIconButton = new QLabel(this);
    userIconButton->setObjectName(QStringLiteral("userIconButton"));
    // Fixed, so the texts beside it stay put whatever the picture's shape, and before
    // showAccount() has run.
    userIconButton->setFixedSize(kPictureSide, kPictureSide);
    userIconButton->setAlignment(Qt::AlignCenter);
    userIconButton->setAccessibleName(VTLocalized::text("PREF_ACCOUNT_PICTURE"));
    userIconButton->setAccessibleDescription(VTLocalized::text("PREF_ACCOUNT_PICTURE_DESCRIPTION"));

    usernameTextField = new QLabel(this);
    usernameTextField->setObjectName(QStringLiteral("usernameTextField"));
    usernameTextField->setTextFormat(Qt::PlainText);
    usernameTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The name itself is what screen readers read.
    usernameTextField->setAccessibleDescription(VTLocalized::text("PREF_ACCOUNT_NAME"));
    QFont large = usernameTextField->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    large.setBold(true);
    usernameTextField->setFont(large);

    auto* loggedIn = new QLabel(VTLocalized::text("PREF_ACCOUNT_LOGGED_IN"), this);
    loggedIn->setTextFormat(Qt::PlainText);
    loggedIn->setPalette(VTPrefsStyle::secondaryPalette(palette()));
    loggedIn_ = loggedIn;

    logoutButton = new QPushButton(VTLocalized::text("PREF_LOGOUT"), this);
    logoutButton->setObjectName(QStringLiteral("logoutButton"));
    // Not the default button: Return must never log out by accident.
    logoutButton->setAutoDefault(false);
    logoutButton->setAccessibleName(VTLocalized::text("PREF_LOGOUT"));
    logoutButton->setAccessibleDescription(VTLocalized::text("PREF_LOGOUT_DESCRIPTION"));

    auto* texts = new QVBoxLayout;
    // Equal stretches above and below centre the two lines against the picture.
    texts->addStretch(1);
    texts->addWidget(usernameTextField);
    texts->addWidget(loggedIn);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(userIconButton);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(logoutButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->addStretch(1);
    setMinimumWidth(460);
}

void VTPrefsAccountView::showAccount(const QString& name, const QImage& picture) {
    usernameTextField->setText(name);
    const QImage shown = picture.isNull() ? VTImageFormat::decode(VTAuthHelper::genericUserIcon()) : picture;
    // The pixmap is made in device pixels, so it's sharp on a scaled screen. At ratio 2 a 200 by
    // 100 picture is scaled to 128 by 64 pixels and drawn 64 by 32, centred in the label.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(shown.scaled(QSize(kPictureSide, kPictureSide) * ratio,
                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Without this the label would draw the pixmap twice as large at ratio 2, too big for its
    // fixed size.
    pixmap.setDevicePixelRatio(ratio);
    userIconButton->setPixmap(pixmap);
}

void VTPrefsAccountView::changeEvent(QEvent* event) {
    // The label has a palette of its own, computed from the view's colours at that moment, so its
    // secondary colour must be worked out again from the new ones.
    if (event->type() == QEvent::PaletteChange)
        loggedIn_->setPalette(VTPrefsStyle::secondaryPalette(palette()));
    QWidget::changeEvent(event);
}
