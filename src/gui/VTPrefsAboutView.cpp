/*
 * Lays out a centred column of icon, name, version, blurb and donation button, all in the
 * constructor. The widgets are children of the view, so Qt deletes them with it and the public
 * pointers must not be used after that. No click handler is attached to the button here.
 */
#include "gui/VTPrefsAboutView.h"

#include "base/VTLocalized.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

VTPrefsAboutView::VTPrefsAboutView(const QString& name, const QString& shortVersion,
                                   const QString& buildNumber, QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(VTLocalized::text("PREF_ABOUT"));

    auto* picture = new QLabel(this);
    // The program's own icon from the icon theme (the window icon may be the playing cover).
    const QIcon icon =
        QIcon::fromTheme(QStringLiteral("vantle"), QIcon(QStringLiteral(":/icons/vantle.svg")));
    picture->setPixmap(icon.pixmap(64, 64));
    // A hidden label takes no room in the layout, so a null icon leaves no gap above the name.
    picture->setVisible(!icon.isNull());
    picture->setAlignment(Qt::AlignCenter);
    picture->setAccessibleName(VTLocalized::text("PREF_ABOUT_ICON"));

    displayName = new QLabel(name, this);
    displayName->setObjectName(QStringLiteral("displayName"));
    displayName->setTextFormat(Qt::PlainText);
    displayName->setAlignment(Qt::AlignCenter);
    // Screen readers read the label's text; the description says what it is.
    displayName->setAccessibleDescription(VTLocalized::text("PREF_ABOUT_NAME"));
    QFont large = displayName->font();
    // Scaled from the current font, so it follows the user's font size: 10 points become 15.
    large.setPointSizeF(large.pointSizeF() * 1.5);
    large.setBold(true);
    displayName->setFont(large);

    version = new QLabel(versionLine(shortVersion, buildNumber), this);
    version->setObjectName(QStringLiteral("version"));
    version->setTextFormat(Qt::PlainText);
    version->setAlignment(Qt::AlignCenter);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version->setAccessibleDescription(VTLocalized::text("PREF_ABOUT_VERSION"));

    auto* blurb = new QLabel(VTLocalized::text("PREF_ABOUT_BLURB"), this);
    blurb->setTextFormat(Qt::PlainText);
    blurb->setAlignment(Qt::AlignCenter);
    blurb->setWordWrap(true);

    donationButton = new QPushButton(VTLocalized::text("PREF_DONATION"), this);
    donationButton->setObjectName(QStringLiteral("donationButton"));
    // With auto-default off, getting the focus doesn't make this the default button of a dialog.
    donationButton->setAutoDefault(false);
    donationButton->setAccessibleName(VTLocalized::text("PREF_DONATION"));
    donationButton->setAccessibleDescription(VTLocalized::text("PREF_DONATION_DESCRIPTION"));
    donationButton->setToolTip(VTLocalized::text("PREF_DONATION_DESCRIPTION"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(donationButton);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(picture);
    layout->addWidget(displayName);
    layout->addWidget(version);
    layout->addSpacing(6);
    layout->addWidget(blurb);
    layout->addSpacing(10);
    layout->addLayout(buttons);
    // Spare height collects below the button, so the column stays at the top.
    layout->addStretch(1);
    setMinimumWidth(460);
}

QString VTPrefsAboutView::versionLine(const QString& shortVersion, const QString& buildNumber) {
    // "1.4" and "27" give "1.4.27". The two-argument arg() fills both places in one pass, so a
    // "%2" inside the short version would stay as text.
    return QStringLiteral("%1.%2").arg(shortVersion, buildNumber);
}
