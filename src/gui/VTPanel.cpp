/*
 * Builds the panel window out of Qt widgets and turns raw window events into two signals,
 * resignedKey and scrolled. The constructor creates the controls, lays them out in one fixed-size
 * column, then applies the light scheme and installs the panel as event filter on its descendants,
 * so both steps need the finished widget tree. Activation changes, Escape and a window manager's
 * close end in resignedKey; the panel doesn't hide itself there but leaves that to the listener.
 * The flag wasActive_ links activation with hiding, so that a loss of focus counts only after the
 * panel has really been active.
 */
#include "gui/VTPanel.h"

#include "base/VTLocalized.h"
#include "gui/VTButton.h"
#include "gui/VTCoverControlView.h"
#include "gui/VTCoverSlide.h"
#include "gui/VTLoadingIndicator.h"
#include "gui/VTPopUpButton.h"
#include "gui/VTVolumeSlideCell.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {
// The column is as wide as the cover slide. The name label and the channel row are computed from
// this width, so a change to the slide's width moves them too.
constexpr int kContentWidth = VTCoverSlide::kWidth;
constexpr int kChannelRowHeight = 24;
constexpr int kSmallButton = 24;
// Lower limit for both the main and the sub button; layoutChannelButtons relies on the row having
// room for two of these and a 4 pixel gap.
constexpr int kMinimumChannelButton = 64;
constexpr int kControlButton = 40;

// Builds the whole palette from one colour per role. Each role is written for all colour groups
// first and then overwritten for the disabled group; in the other order the disabled shade would
// be lost.
QPalette schemePalette(bool dark) {
    QPalette pal;
    const auto set = [&pal](QPalette::ColorRole role, QColor colour) {
        pal.setColor(QPalette::All, role, colour);
        QColor disabled = colour;
        disabled.setAlphaF(0.5f);
        // Disabled text and button colours are drawn at half opacity, while Window and Base stay
        // opaque so that nothing shows through the background of a disabled widget.
        pal.setColor(QPalette::Disabled, role,
                     role == QPalette::Window || role == QPalette::Base ? colour : disabled);
    };
    if (dark) {
        set(QPalette::Window, QColor(0x24, 0x28, 0x26));
        set(QPalette::WindowText, QColor(0xe8, 0xeb, 0xe9));
        set(QPalette::Base, QColor(0x30, 0x35, 0x32));
        set(QPalette::AlternateBase, QColor(0x2a, 0x2e, 0x2c));
        set(QPalette::Text, QColor(0xe8, 0xeb, 0xe9));
        set(QPalette::Button, QColor(0x36, 0x3b, 0x38));
        set(QPalette::ButtonText, QColor(0xe8, 0xeb, 0xe9));
        set(QPalette::Mid, QColor(0x5a, 0x60, 0x5c));
        set(QPalette::Dark, QColor(0x1c, 0x1f, 0x1d));
        set(QPalette::Light, QColor(0x4a, 0x51, 0x4d));
        set(QPalette::ToolTipBase, QColor(0x30, 0x35, 0x32));
        set(QPalette::ToolTipText, QColor(0xe8, 0xeb, 0xe9));
        set(QPalette::PlaceholderText, QColor(0x9a, 0xa0, 0x9c));
    } else {
        set(QPalette::Window, QColor(0xf5, 0xf6, 0xf5));
        set(QPalette::WindowText, QColor(0x20, 0x24, 0x21));
        set(QPalette::Base, Qt::white);
        set(QPalette::AlternateBase, QColor(0xee, 0xf0, 0xef));
        set(QPalette::Text, Qt::black);
        set(QPalette::Button, QColor(0xec, 0xee, 0xed));
        set(QPalette::ButtonText, Qt::black);
        set(QPalette::Mid, QColor(0xa0, 0xa5, 0xa2));
        set(QPalette::Dark, QColor(0x6b, 0x71, 0x6d));
        set(QPalette::Light, Qt::white);
        set(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
        set(QPalette::ToolTipText, Qt::black);
        set(QPalette::PlaceholderText, QColor(0x70, 0x75, 0x72));
    }
    set(QPalette::Highlight, QColor::fromRgbF(0.2f, 0.5f, 1.0f));
    set(QPalette::HighlightedText, Qt::white);
    return pal;
}

// Makes a square image button owned by its parent. The name text serves as both accessible name
// and tool tip, since the button is given no caption; code that changes one later has to change
// the other as well. The tag is the number that the view hands to the controller on a click.
VTButton* makeButton(const QString& image, int tag, int side, const char* nameKey, const char* descriptionKey,
                     QWidget* parent) {
    auto* button = new VTButton(image, tag, parent);
    button->setFixedSize(side, side);
    button->setAccessibleName(VTLocalized::text(nameKey));
    button->setAccessibleDescription(VTLocalized::text(descriptionKey));
    button->setToolTip(VTLocalized::text(nameKey));
    return button;
}
} // namespace

VTPanel::VTPanel(bool taskbarEntry, QWidget* parent) : QWidget(parent), taskbarEntry_(taskbarEntry) {
    setObjectName(QStringLiteral("VTPanel"));
    setWindowTitle(QStringLiteral("Vantle"));
    setAccessibleName(QStringLiteral("Vantle"));
    setAccessibleDescription(VTLocalized::text("PANEL_WINDOW_DESCRIPTION"));
    // The panel isn't visible yet, so this only sets the flags and shows nothing.
    applyFlags();
    setAutoFillBackground(true);

    // The account line.
    userButton_ =
        makeButton(QStringLiteral("user"), 5, 28, "PANEL_ACCOUNT", "PANEL_ACCOUNT_DESCRIPTION", this);
    // The fixed width keeps a long name from widening the window. It is the content width less
    // 154: 28 for the account button, 4 * 24 = 96 for the small buttons and 5 * 6 = 30 for the
    // gaps. Change it together with the sizes and the spacing of the top row.
    nameLabel_ = new QLabel(this);
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setAccessibleDescription(VTLocalized::text("PANEL_NAME_DESCRIPTION"));
    // What is left of the account line; a longer name is cut at the end (VTPanelWidgetView).
    nameLabel_->setFixedWidth(kContentWidth - 28 - 4 * kSmallButton - 5 * 6);
    nameLabel_->hide();
    albumButton_ =
        makeButton(QStringLiteral("album"), -4, kSmallButton, "PANEL_ALBUM", "PANEL_ALBUM_DESCRIPTION", this);
    recordButton_ = makeButton(QStringLiteral("record"), 9, kSmallButton, "PANEL_RECORD",
                               "PANEL_RECORD_DESCRIPTION", this);
    settingsButton_ = makeButton(QStringLiteral("settings"), 7, kSmallButton, "PANEL_SETTINGS",
                                 "PANEL_SETTINGS_DESCRIPTION", this);
    quitButton_ =
        makeButton(QStringLiteral("quit"), 6, kSmallButton, "PANEL_QUIT", "PANEL_QUIT_DESCRIPTION", this);

    // The cover, with the loading indicator over it and the message line in its place.
    coverArea_ = new QWidget(this);
    coverArea_->setFixedSize(VTCoverSlide::kWidth, VTCoverSlide::kHeight);
    coverView_ = new VTCoverControlView(coverArea_);
    coverView_->setAccessibleName(VTLocalized::text("PANEL_COVER"));
    coverView_->move(0, 0);
    // Siblings made later are stacked higher in Qt, so the indicator and the message label lie
    // over the cover view because they are created after it.
    loadingIndicator_ = new VTLoadingIndicator(coverArea_);
    loadingIndicator_->setAccessibleName(VTLocalized::text("PANEL_LOADING"));
    // Centred on the square of side kCoverSide at the left of the area, not on the area's full
    // width.
    loadingIndicator_->move((VTCoverSlide::kCoverSide - loadingIndicator_->width()) / 2,
                            (VTCoverSlide::kCoverSide - loadingIndicator_->height()) / 2);
    messageLabel_ = new QLabel(coverArea_);
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setWordWrap(true);
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setGeometry(10, 0, VTCoverSlide::kWidth - 20, VTCoverSlide::kCoverSide);
    messageLabel_->hide();

    // Channel buttons; their places are set by layoutChannelButtons.
    channelRow_ = new QWidget(this);
    channelRow_->setFixedSize(kContentWidth, kChannelRowHeight);
    mainButton_ = new VTPopUpButton(1, channelRow_);
    subButton_ = new VTPopUpButton(0, channelRow_);
    longMainButton_ = new VTPopUpButton(2, channelRow_);
    // The channel buttons stay disabled until the first menu snapshot supplies their titles and
    // states.
    for (VTPopUpButton* button : {mainButton_, subButton_, longMainButton_}) {
        button->setAccessibleDescription(VTLocalized::text("PANEL_CHANNEL_DESCRIPTION"));
        button->setEnabled(false);
    }
    longMainButton_->hide();
    albumPageButton_ = makeButton(QStringLiteral("link"), -2, kSmallButton, "PANEL_ALBUM_PAGE",
                                  "PANEL_ALBUM_PAGE_DESCRIPTION", channelRow_);
    albumPageButton_->hide();
    shareButton_ = makeButton(QStringLiteral("share"), -1, kSmallButton, "PANEL_SHARE",
                              "PANEL_SHARE_DESCRIPTION", channelRow_);

    // Playback controls.
    playButton_ =
        makeButton(QStringLiteral("play"), 0, kControlButton, "PANEL_PLAY", "PANEL_PLAY_DESCRIPTION", this);
    skipButton_ =
        makeButton(QStringLiteral("skip"), 1, kControlButton, "PANEL_SKIP", "PANEL_SKIP_DESCRIPTION", this);
    rateButton_ =
        makeButton(QStringLiteral("rate"), 2, kControlButton, "PANEL_LIKE", "PANEL_LIKE_DESCRIPTION", this);
    banButton_ =
        makeButton(QStringLiteral("ban"), 3, kControlButton, "PANEL_BAN", "PANEL_BAN_DESCRIPTION", this);
    // Like and ban start disabled and are switched on separately through the view's setters.
    rateButton_->setEnabled(false);
    banButton_->setEnabled(false);
    volumeSlider_ = new VTVolumeSlideCell(this);
    volumeSlider_->setAccessibleName(VTLocalized::text("PANEL_VOLUME"));
    volumeSlider_->setAccessibleDescription(VTLocalized::text("PANEL_VOLUME_DESCRIPTION"));

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(6);
    top->addWidget(userButton_);
    top->addWidget(nameLabel_, 1);
    // The name label takes the spare width while it is shown. When it is hidden this stretch takes
    // over, so the small buttons stay at the right edge.
    top->addStretch(0);
    for (VTButton* button : {albumButton_, recordButton_, settingsButton_, quitButton_})
        top->addWidget(button);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(18);
    controls->addStretch(1);
    for (VTButton* button : {playButton_, skipButton_, rateButton_, banButton_})
        controls->addWidget(button);
    controls->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(8);
    column->addLayout(top);
    column->addWidget(coverArea_);
    column->addWidget(channelRow_);
    column->addLayout(controls);
    column->addWidget(volumeSlider_);
    // The window always takes the layout's size hint, so the user can't resize it and showing or
    // hiding a row changes its height by itself.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // Tab order follows reading order.
    QWidget* order[] = {userButton_,     albumButton_,     recordButton_, settingsButton_,
                        quitButton_,     coverView_,       mainButton_,   subButton_,
                        longMainButton_, albumPageButton_, shareButton_,  playButton_,
                        skipButton_,     rateButton_,      banButton_,    volumeSlider_};
    // Each call places the second widget right after the first, so the pairs have to be linked
    // from front to back; a new control belongs in the array at its reading position.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    layoutChannelButtons();
    dark_ = true; // so that setDark(false) applies the light palette
    setDark(false);
    // findChildren searches the whole tree, so widgets inside the cover area and the channel row
    // are included. A widget added after this point isn't filtered and would handle the wheel
    // itself.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

// setWindowFlags hides a visible window, so the visibility is read beforehand and the panel is
// shown again afterwards. The hide passes through hideEvent, which also clears wasActive_.
void VTPanel::applyFlags() {
    const bool visible = isVisible();
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // A tool window has no taskbar entry; a plain one does.
    flags |= taskbarEntry_ ? Qt::Window : Qt::Tool;
    setWindowFlags(flags);
    if (visible)
        show();
}

void VTPanel::setTaskbarEntry(bool taskbarEntry) {
    if (taskbarEntry == taskbarEntry_)
        return;
    // Stored first, because applyFlags reads the member.
    taskbarEntry_ = taskbarEntry;
    applyFlags();
}

// Does nothing when the scheme is unchanged. The palette reaches the child widgets by inheritance,
// but the image buttons, the cover view and the slider have to be told the scheme one by one.
void VTPanel::setDark(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    setPalette(schemePalette(dark));
    for (VTButton* button : findChildren<VTButton*>())
        button->setDark(dark);
    for (VTPopUpButton* button : findChildren<VTPopUpButton*>())
        button->setDark(dark);
    coverView_->setDark(dark);
    volumeSlider_->setDark(dark);
    update();
}

// Places the row from right to left: share button, then the album-page button if it is in use,
// then the channel buttons in what remains. That leaves kContentWidth - 30 without the album-page
// button and kContentWidth - 60 with it. Call it again after a change to a title or to the
// album-page button's visibility, as no layout manages this row.
void VTPanel::layoutChannelButtons() {
    int right = kContentWidth;
    shareButton_->setGeometry(right - kSmallButton, 0, kSmallButton, kChannelRowHeight);
    right -= kSmallButton + 6;
    // isHidden asks only whether the button itself was hidden. isVisible would also be false while
    // the whole panel is closed, and the row would then be laid out without the button.
    if (!albumPageButton_->isHidden()) {
        albumPageButton_->setGeometry(right - kSmallButton, 0, kSmallButton, kChannelRowHeight);
        right -= kSmallButton + 6;
    }
    longMainButton_->setGeometry(0, 0, right, kChannelRowHeight);
    // The first button as wide as its title asks, leaving the second room for a short one.
    const int mainWidth =
        std::clamp(mainButton_->sizeHint().width(), kMinimumChannelButton, right - 4 - kMinimumChannelButton);
    // With right at 200 the upper limit is 200 - 4 - 64 = 132: a hint of 40 becomes 64, and a hint
    // of 180 becomes 132, which leaves the sub button 64. std::clamp needs its lower limit no
    // greater than the upper, so right must be at least 132.
    mainButton_->setGeometry(0, 0, mainWidth, kChannelRowHeight);
    subButton_->setGeometry(mainWidth + 4, 0, right - mainWidth - 4, kChannelRowHeight);
    // The long button covers the other two while shown.
    longMainButton_->raise();
}

// Reports the loss of activation once per activation: the flag is set when the window becomes
// active and is needed for the report.
void VTPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        wasActive_ = true;
    } else if (wasActive_ && isVisible()) {
        // Cleared before the signal, because a listener may hide the panel at once and cause
        // further activation events, which must not report again.
        wasActive_ = false;
        Q_EMIT resignedKey();
    }
}

// Receives the keys that the focused control left unhandled. Escape takes the same way out as
// losing the focus.
void VTPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT resignedKey();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool VTPanel::eventFilter(QObject* watched, QEvent* event) {
    // Wheel events over any control change the volume, whatever the control would do with them.
    if (event->type() == QEvent::Wheel) {
        scroll(static_cast<QWheelEvent*>(event));
        // Stops the event here, so the control under the pointer never sees it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VTPanel::wheelEvent(QWheelEvent* event) {
    scroll(event);
}

// Gives one distance for both kinds of device. A touchpad's pixel delta is used as it is;
// otherwise 120 angle units are one notch, so 120 gives 5.0 and -60 gives -2.5. Purely horizontal
// scrolling gives 0 and emits nothing.
void VTPanel::scroll(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const double deltaY =
        !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * kWheelNotchDistance;
    // Accepted even when nothing is emitted; an event left unaccepted would be offered to the
    // parent widgets and could be counted twice.
    event->accept();
    if (deltaY != 0.0)
        Q_EMIT scrolled(deltaY);
}

// The next opening starts afresh: until the panel has been activated again, a deactivation isn't
// reported.
void VTPanel::hideEvent(QHideEvent* event) {
    wasActive_ = false;
    QWidget::hideEvent(event);
}

void VTPanel::closeEvent(QCloseEvent* event) {
    // The window manager's close goes through the controller, which hides the panel; the
    // application's own (quitting) closes it.
    if (!event->spontaneous()) {
        QWidget::closeEvent(event);
        return;
    }
    // An ignored close event leaves the window open; what happens next is up to the listener of
    // resignedKey.
    event->ignore();
    Q_EMIT resignedKey();
}

void VTPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A hairline border: the frameless window stands out from what is behind it.
    painter.setPen(palette().color(QPalette::Mid));
    // A one pixel pen draws a rectangle one pixel wider and taller than its size, so the right and
    // bottom edges are pulled in to stay inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
