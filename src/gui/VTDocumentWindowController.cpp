/*
 * Builds an album window from a document's song and drives its two tabs. The constructor creates
 * the detail fetch, then windowDidLoad builds the widgets, wires their signals and finally calls
 * setupWindowForDocument, which can be called again later to show another song. That call keeps
 * the album id, title and address in members, and the tab fetch, the play request and the album
 * link read them from there. Choosing the detail tab starts a fetch, which reports back through
 * the setDetailProgress, setDetailStatus and displayDetailView overrides. Playing goes out as a
 * notification, and the history button hands over to the document.
 */
#include "gui/VTDocumentWindowController.h"

#include "album/VTAlbumDetailController.h"
#include "base/VTLocalized.h"
#include "base/VTNotificationBus.h"
#include "base/VTUrlOpener.h"
#include "gui/VTDetailViewController.h"
#include "gui/VTDocument.h"
#include "gui/VTRecordAppearance.h"
#include "gui/VTRecordArtwork.h"
#include "gui/VTWebImage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kCoverSide = 240;

// The tab bar's template images, drawn in the palette's text colour so they follow the scheme:
// "view_icon" a picture, "detail_icon" lines of text.
QIcon templateIcon(bool detail, const QColor& colour, qreal ratio) {
    // The pixmap has 20 x 20 logical units whatever the screen: at a ratio of 2 it holds 40 x 40
    // pixels, yet all coordinates below stay within 0 to 20.
    QPixmap pixmap(QSize(20, 20) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The artwork's template image is a mask: its shape, in the palette's colour.
    const QString artwork =
        detail ? QStringLiteral(":/images/detail_icon.svg") : QStringLiteral(":/images/view_icon.svg");
    if (QFile::exists(artwork)) {
        const QPixmap mask = QIcon(artwork).pixmap(QSize(20, 20), ratio);
        // A file that exists but yields no pixmap falls through to the drawn version, so the
        // button still gets an icon.
        if (!mask.isNull()) {
            painter.drawPixmap(QRect(0, 0, 20, 20), mask);
            // SourceIn keeps the opacity of what is already painted and takes the colour from the
            // fill. The mask must therefore be drawn first; otherwise there would be no shape to
            // fill.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRect(0, 0, 20, 20), colour);
            painter.end();
            return QIcon(pixmap);
        }
    }
    // Without the artwork: drawn here.
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.6);
    painter.setPen(pen);
    if (!detail) {
        painter.drawRoundedRect(QRectF(2.5, 3.5, 15, 13), 2, 2);
        QPainterPath hill;
        hill.moveTo(4, 15);
        hill.lineTo(9, 9);
        hill.lineTo(12, 12);
        hill.lineTo(14, 10);
        hill.lineTo(16, 15);
        painter.drawPath(hill);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(13.5, 7), 1.2, 1.2);
    } else {
        // Four rows, each a dot and a line, at y = 4.5, 8.2, 11.9 and 15.6, which keeps the last
        // one inside the 20 unit square.
        for (int i = 0; i < 4; ++i) {
            const qreal y = 4.5 + i * 3.7;
            painter.drawPoint(QPointF(3.5, y));
            painter.drawLine(QPointF(6.5, y), QPointF(17, y));
        }
    }
    return QIcon(pixmap);
}
} // namespace

VTDocumentWindowController::VTDocumentWindowController(VTDocument* document, QWidget* parent)
    : QWidget(parent, Qt::Window), document_(document),
      detailFetch_(new VTAlbumDetailController(this, this)) {
    // This ends by filling the window from the document, so a new window already shows its song
    // before the constructor returns.
    windowDidLoad();
    // Connects signal to signal: the end of a fetch is passed on as the window's own
    // detailFetchFinished.
    connect(detailFetch_, &VTAlbumDetailController::fetchFinished, this,
            &VTDocumentWindowController::detailFetchFinished);
}

VTDocumentWindowController::~VTDocumentWindowController() = default;

// The order matters: buildTabButton needs tabBar_, and setupWindowForDocument writes to the labels
// and buttons without null checks, so it has to come after all of them are made.
void VTDocumentWindowController::windowDidLoad() {
    setObjectName(QStringLiteral("VTDocumentWindow"));
    setAccessibleName(VTLocalized::text("ALBUM_WINDOW"));
    setAccessibleDescription(VTLocalized::text("ALBUM_WINDOW_DESCRIPTION"));

    // Tab bar: two icon buttons, the first checked.
    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(2);
    tabBar_ = new QButtonGroup(this);
    tabBar_->setExclusive(true);
    buildTabButton();
    for (QAbstractButton* button : tabBar_->buttons())
        tabRow->addWidget(button);
    tabRow->addStretch(1);

    tabView_ = new QStackedWidget(this);

    // Preview tab.
    auto* preview = new QWidget(tabView_);
    albumCoverButton_ = new QToolButton(preview);
    albumCoverButton_->setIconSize(QSize(kCoverSide, kCoverSide));
    // The button is 248 units square, 4 more than the cover on each side, so the picture does not
    // touch the frame.
    albumCoverButton_->setFixedSize(kCoverSide + 8, kCoverSide + 8);
    albumCoverButton_->setAutoRaise(true);
    albumCoverButton_->setAccessibleName(VTLocalized::text("ALBUM_COVER"));
    albumCoverButton_->setAccessibleDescription(VTLocalized::text("ALBUM_COVER_DESCRIPTION"));
    albumCoverButton_->setToolTip(VTLocalized::text("ALBUM_COVER_DESCRIPTION"));
    songTitle_ = new QLabel(preview);
    artist_ = new QLabel(preview);
    for (QLabel* label : {songTitle_, artist_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QFont titleFont = songTitle_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    songTitle_->setFont(titleFont);
    // The labels' texts are their accessible names; the descriptions say what they are.
    songTitle_->setAccessibleDescription(VTLocalized::text("SONG_TITLE_DESCRIPTION"));
    artist_->setAccessibleDescription(VTLocalized::text("SONG_ARTIST_DESCRIPTION"));
    versionNote_ = new QLabel(preview);
    versionNote_->setTextFormat(Qt::PlainText);
    versionNote_->setAlignment(Qt::AlignHCenter);
    versionNote_->setWordWrap(true);
    versionNote_->setAccessibleDescription(VTLocalized::text("HISTORY_VERSION_NOTE_DESCRIPTION"));
    versionNote_->hide();

    playAlbumButton_ = new QPushButton(VTLocalized::text("PLAY_ALBUM"), preview);
    playAlbumButton_->setAccessibleName(VTLocalized::text("PLAY_ALBUM"));
    playAlbumButton_->setAccessibleDescription(VTLocalized::text("PLAY_ALBUM_DESCRIPTION"));
    albumPageButton_ = new QPushButton(VTLocalized::text("ALBUM_PAGE"), preview);
    albumPageButton_->setAccessibleName(VTLocalized::text("ALBUM_PAGE"));
    albumPageButton_->setAccessibleDescription(VTLocalized::text("ALBUM_PAGE_DESCRIPTION"));
    revertButton_ = new QPushButton(VTLocalized::text("PLAY_HISTORY"), preview);
    revertButton_->setAccessibleName(VTLocalized::text("PLAY_HISTORY"));
    revertButton_->setAccessibleDescription(VTLocalized::text("PLAY_HISTORY_DESCRIPTION"));
    revertButton_->setToolTip(VTLocalized::text("PLAY_HISTORY_DESCRIPTION"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(playAlbumButton_);
    buttons->addWidget(albumPageButton_);
    buttons->addWidget(revertButton_);
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->addWidget(albumCoverButton_, 0, Qt::AlignHCenter);
    previewLayout->addWidget(songTitle_);
    previewLayout->addWidget(artist_);
    previewLayout->addWidget(versionNote_);
    previewLayout->addStretch(1);
    previewLayout->addLayout(buttons);
    // The position in the stack is the tab's tag: the preview is added first and gets 0, the
    // detail page gets 1. tabBarDidSelectItem uses the tag as the index, so changing the order of
    // the two addWidget calls would swap the tabs.
    tabView_->addWidget(preview);

    // Detail tab: status line with its spinner, then the details.
    auto* detail = new QWidget(tabView_);
    indicatorText_ = new QLabel(detail);
    indicatorText_->setTextFormat(Qt::PlainText);
    indicatorText_->setAccessibleName(VTLocalized::text("DETAIL_STATUS"));
    indicatorText_->setAccessibleDescription(VTLocalized::text("DETAIL_STATUS_DESCRIPTION"));
    progressIndicator_ = new QProgressBar(detail);
    // A range of 0 to 1 is the idle state; setDetailProgress switches to 0 to 0 while a fetch
    // runs.
    progressIndicator_->setRange(0, 1);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setFixedWidth(80);
    progressIndicator_->setVisible(false);
    progressIndicator_->setAccessibleName(VTLocalized::text("DETAIL_PROGRESS"));
    progressIndicator_->setAccessibleDescription(VTLocalized::text("DETAIL_PROGRESS_DESCRIPTION"));
    detailArea_ = new QScrollArea(detail);
    // The detail view is resized to the width of the area, which is why the horizontal scroll bar
    // can be switched off.
    detailArea_->setWidgetResizable(true);
    detailArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detailArea_->setFrameShape(QFrame::NoFrame);
    detailArea_->setAccessibleName(VTLocalized::text("DETAIL"));
    detailArea_->setAccessibleDescription(VTLocalized::text("DETAIL_DESCRIPTION"));
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(indicatorText_, 1);
    statusRow->addWidget(progressIndicator_);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->addLayout(statusRow);
    detailLayout->addWidget(detailArea_, 1);
    tabView_->addWidget(detail);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tabRow);
    layout->addWidget(tabView_, 1);

    // idClicked comes from clicks, not from setChecked, so tabBarDidSelectItem can check a button
    // without being called again. A click on the tab already chosen also arrives here and asks for
    // the details once more.
    connect(tabBar_, &QButtonGroup::idClicked, this, &VTDocumentWindowController::tabBarDidSelectItem);
    connect(playAlbumButton_, &QPushButton::clicked, this, &VTDocumentWindowController::playAlbum);
    connect(albumPageButton_, &QPushButton::clicked, this, &VTDocumentWindowController::openAlbumLocation);
    connect(albumCoverButton_, &QToolButton::clicked, this, &VTDocumentWindowController::openAlbumLocation);
    connect(revertButton_, &QPushButton::clicked, this, &VTDocumentWindowController::revert);

    resize(420, 520);
    VTRecordAppearance::apply(this);
    setupWindowForDocument(document_);
    // An older version of the play history is read-only: it cannot be reverted.
    revertButton_->setEnabled(document_ && !document_->isOldVersion());
}

// Gives each tab a checkable button, whose group id is the tag, and a shortcut. The shortcut calls
// tabBarDidSelectItem directly instead of clicking the button, so that method has to update the
// checked state itself.
void VTDocumentWindowController::buildTabButton() {
    const struct {
        int tag;
        const char* tooltip;
        Qt::Key key;
    } items[] = {{0, "PREVIEW", Qt::Key_1}, {1, "DETAIL", Qt::Key_2}};
    for (const auto& item : items) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIconSize(QSize(20, 20));
        const QString tip = VTLocalized::text(item.tooltip);
        const QKeySequence sequence(Qt::CTRL | item.key);
        // NativeText spells the keys as the platform does, for example "Ctrl+1" in brackets after
        // the tab's name.
        button->setToolTip(QStringLiteral("%1 (%2)").arg(tip, sequence.toString(QKeySequence::NativeText)));
        button->setAccessibleName(tip);
        button->setAccessibleDescription(
            VTLocalized::text(item.tag == 0 ? "PREVIEW_DESCRIPTION" : "DETAIL_DESCRIPTION"));
        tabBar_->addButton(button, item.tag);
        auto* shortcut = new QShortcut(sequence, this);
        // The lambda runs long after the loop and its local table are gone, so it captures a copy
        // of the number and not the item.
        const int tag = item.tag;
        connect(shortcut, &QShortcut::activated, this, [this, tag] { tabBarDidSelectItem(tag); });
    }
    // Checks the preview button to match the stack's first page; no click is signalled, so nothing
    // is fetched.
    tabBar_->button(0)->setChecked(true);
    paintTabIcons();
}

// The colour is baked into the pixmaps, so the icons have to be painted again whenever the palette
// changes; changeEvent does that.
void VTDocumentWindowController::paintTabIcons() {
    const QColor colour = palette().color(QPalette::WindowText);
    for (int tag = 0; tag < 2; ++tag)
        tabButton(tag)->setIcon(templateIcon(tag == 1, colour, devicePixelRatioF()));
}

QToolButton* VTDocumentWindowController::tabButton(int tag) const {
    // The cast holds because buildTabButton puts only QToolButtons into the group. A tag other
    // than 0 or 1 gives null, so callers must check the range first.
    return static_cast<QToolButton*>(tabBar_->button(tag));
}

// For a window that is already visible, show does nothing and showEvent does not run; raise and
// activateWindow still bring it forward.
void VTDocumentWindowController::showWindow() {
    show();
    raise();
    activateWindow();
}

void VTDocumentWindowController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown: the application comes to the front with it.
    activateWindow();
}

void VTDocumentWindowController::changeEvent(QEvent* event) {
    // tabBar_ is null until windowDidLoad creates it, and paintTabIcons reaches the buttons
    // through it.
    if (event->type() == QEvent::PaletteChange && tabBar_)
        paintTabIcons();
    QWidget::changeEvent(event);
}

void VTDocumentWindowController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Announced only when the close was accepted; a refused close leaves the window open and must
    // not look like a closed one.
    if (event->isAccepted())
        Q_EMIT windowClosed();
}

// The name passed in is ignored: the title comes from albumTitle_, which must be set before this
// is called.
QString VTDocumentWindowController::windowTitleForDocumentDisplayName(const QString&) const {
    return VTLocalized::text("ALBUM_DOCUMENT_TITLE").arg(albumTitle_);
}

// Does nothing for a null document. Keys missing from the song's information become empty texts,
// which replace the previous song's values. The detail area is not touched, so it keeps its last
// answer until a fetch delivers a new one.
void VTDocumentWindowController::setupWindowForDocument(VTDocument* document) {
    if (!document)
        return;
    const QVariantMap info = document->baseSongInfo();
    auto text = [&info](const char* key) { return info.value(QLatin1String(key)).toString(); };

    // The cover: loaded in the background; a later setup wins over an earlier load.
    const quint64 generation = ++coverGeneration_;
    // Clears the old cover at once, so it is not shown beside the new song's title while the new
    // picture loads.
    albumCoverButton_->setIcon(QIcon());
    const QString picture = text("picture");
    QPointer<VTDocumentWindowController> self(this);
    // Without an address the substitute picture is shown directly. The generation has already been
    // raised, so an earlier load that finishes later still cannot replace it.
    if (picture.isEmpty()) {
        showCover(QImage());
    } else {
        VTWebImage::AsyncLoadImageWithURLString(
            picture,
            [self, generation](const QImage& image) {
                // self turns null when the window is destroyed, so it is tested before the member
                // is read. Example: the first setup starts a load with generation 1 and a second
                // setup raises the counter to 2; when the first picture arrives, 1 differs from 2
                // and it is dropped.
                if (self && self->coverGeneration_ == generation)
                    self->showCover(image);
            },
            this);
    }

    artist_->setText(text("artist"));
    songTitle_->setText(text("title"));
    albumTitle_ = text("albumtitle");
    aid_ = text("aid");
    albumLocation_ = text("url");
    // Has to follow the assignment of albumTitle_ above, or the window would carry the previous
    // album's title.
    setWindowTitle(windowTitleForDocumentDisplayName(albumTitle_));
    albumPageButton_->setEnabled(VTUrlOpener::isOpenable(QUrl(albumLocation_)));
    // The play request identifies the album by this id, so the button is off when the song has
    // none.
    playAlbumButton_->setEnabled(!aid_.isEmpty());
    if (document->isOldVersion()) {
        versionNote_->setText(
            VTLocalized::text("HISTORY_VERSION_NOTE")
                .arg(QLocale().toString(document->versionDate().toLocalTime(), QLocale::ShortFormat)));
        versionNote_->show();
    }
}

void VTDocumentWindowController::showCover(const QImage& image) {
    // A null image stands for both no address and no usable picture; either way the cover button
    // gets the substitute artwork.
    const QPixmap pixmap = image.isNull() ? VTRecordArtwork::albumFail() : QPixmap::fromImage(image);
    albumCoverButton_->setIcon(QIcon(pixmap));
}

// Shared by the buttons and the shortcuts. Tags outside 0 and 1 are refused first, because
// tabButton would return null for them. The group is exclusive, so checking one button unchecks
// the other.
void VTDocumentWindowController::tabBarDidSelectItem(int tag) {
    if (tag < 0 || tag > 1)
        return;
    tabView_->setCurrentIndex(tag);
    tabButton(tag)->setChecked(true);
    if (tag == 1)
        detailFetch_->fetchDetail(aid_); // refused while one is under way: the tab only shows
}

bool VTDocumentWindowController::isFetchingDetail() const {
    return detailFetch_->isFetching();
}

void VTDocumentWindowController::setDetailProgress(bool running) {
    // Qt shows a progress bar whose minimum and maximum are both 0 as busy, without a percentage;
    // a maximum of 1 ends that state.
    progressIndicator_->setRange(0, running ? 0 : 1);
    progressIndicator_->setVisible(running);
}

void VTDocumentWindowController::setDetailStatus(const QString& text) {
    indicatorText_->setText(text);
}

void VTDocumentWindowController::displayDetailView(const QMap<QString, QString>& info,
                                                   const std::optional<QString>& summary,
                                                   const QStringList& tracks) {
    auto* view = new VTDetailViewController(info, summary, tracks);
    // The scroll area owns its widget: the previous details go with the replacement.
    detailArea_->setWidget(view);
    // setWidget has just deleted the previous view, so this pointer must be replaced here, and a
    // pointer obtained earlier from detailView() is no longer valid.
    detailView_ = view;
}

// Built from what the window currently holds; the artist is read back from its label, as no member
// keeps it. An artist "A" is sent as "艺术家 : A".
QVariantMap VTDocumentWindowController::albumPlayRequest() const {
    return {{QStringLiteral("type"), QStringLiteral("album")},
            {QStringLiteral("aid"), aid_},
            {QStringLiteral("title"), albumTitle_},
            {QStringLiteral("artist"), QStringLiteral("艺术家 : ") + artist_->text()},
            {QStringLiteral("typestring"), QStringLiteral("专辑")},
            {QStringLiteral("album_location"), albumLocation_}};
}

void VTDocumentWindowController::playAlbum() {
    VTNotificationBus::shared().post(kPlaySpecialNotification, this, albumPlayRequest());
}

void VTDocumentWindowController::openAlbumLocation() {
    const QUrl url(albumLocation_);
    // Checked again here because the cover button also leads to this method and, unlike the album
    // page button, is not disabled for an address that cannot be opened.
    if (VTUrlOpener::isOpenable(url))
        VTUrlOpener::openURL(url);
}

// Changes nothing in the window itself: the document opens its play history, and the window is
// filled again only if a version is restored from there.
void VTDocumentWindowController::revert() {
    if (document_)
        document_->revertDocumentToSaved();
}
