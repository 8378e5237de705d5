/*
 * Paints the cover square and the text area from ready-made pixmaps, and moves both with two
 * independent animations. Each animation writes one number, fadeProgress_ or textOpacity_, and
 * asks for a repaint of its own rectangle, which paintEvent then blends with the slide's opacity.
 * Setters prepare the incoming pictures before they start an animation, so scaling and text layout
 * stay out of the frames. New content waits in fading_ or the pending members until the cover fade
 * finishes or the text fade reaches its middle, and only then becomes what the slide holds as
 * current.
 */
#include "gui/VTCoverSlide.h"

#include "gui/VTArtwork.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {
const QRect kCoverRect(0, 0, VTCoverSlide::kCoverSide, VTCoverSlide::kCoverSide);
const QRect kTitleRect(10, 260, 230, 30);
const QRect kArtistRect(13, 283, 230, 20);
const QRect kAlbumRect(13, 301, 230, 20);
// Starts 5 points below the cover's bottom edge, so the two areas do not overlap and a frame of
// one fade does not repaint the other. Every text rectangle must lie inside it, because
// renderTexts draws into a picture of just this area.
const QRect kTextArea(0, 255, VTCoverSlide::kWidth, VTCoverSlide::kHeight - 255);

// The platform's ease-in-ease-out timing: a cubic Bézier through (0.42, 0) and (0.58, 1).
QEasingCurve easeInEaseOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QFont titleFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Helvetica Neue Condensed Bold"), QStringLiteral("Helvetica Neue"),
                      QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    // Pixels rather than points: the text rectangles are fixed, so the size must not follow the
    // screen's DPI setting.
    font.setPixelSize(18);
    font.setWeight(QFont::Bold);
    font.setStretch(QFont::Condensed);
    return font;
}

QFont detailFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Helvetica Neue Light"), QStringLiteral("Helvetica Neue"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(13);
    font.setWeight(QFont::Light);
    return font;
}

QImage albumFail() {
    // Built on the first call and kept for the life of the program. It goes through QPixmap, so
    // the first call needs a running GUI application.
    static const QImage image = [] {
        const QPixmap pixmap = VTArtwork::pixmap(
            QStringLiteral("albumfail"), QSize(VTCoverSlide::kCoverSide, VTCoverSlide::kCoverSide), 2.0);
        return pixmap.toImage();
    }();
    return image;
}

// The three lines, drawn once per song into a picture of the text area, so the frames of a fade
// only blend it.
QPixmap renderTexts(const QString& title, const QString& artist, const QString& album, qreal dpr, bool dark) {
    // Sized in device pixels: at a ratio of 1.5 the 250 × 75 area becomes 375 × 113 (112.5 rounded
    // up).
    QPixmap pixmap(QSize(static_cast<int>(std::lround(kTextArea.width() * dpr)),
                         static_cast<int>(std::lround(kTextArea.height() * dpr))));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The rectangles are in widget coordinates; the shift brings the area's corner to the
    // picture's origin, so the title at y 260 is drawn at y 5.
    painter.translate(-kTextArea.topLeft());
    const QFont title18 = titleFont();
    painter.setFont(title18);
    painter.setPen(QColor::fromRgbF(0.2f, 0.5f, 1.0f));
    painter.drawText(kTitleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QFontMetrics(title18).elidedText(title, Qt::ElideRight, kTitleRect.width()));
    const QFont detail = detailFont();
    painter.setFont(detail);
    painter.setPen(dark ? QColor::fromRgbF(0.8f, 0.8f, 0.8f) : QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    const QFontMetrics metrics(detail);
    painter.drawText(kArtistRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(artist, Qt::ElideRight, kArtistRect.width()));
    painter.drawText(kAlbumRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     metrics.elidedText(album, Qt::ElideRight, kAlbumRect.width()));
    return pixmap;
}

// The picture scaled to fill a square of `side` device pixels, cropped to the middle.
QPixmap fillSquare(const QImage& image, int side) {
    if (image.isNull() || side <= 0)
        return {};
    // Expanding makes the shorter side fit and lets the longer one overhang: a 600 × 300 picture
    // with side 250 becomes 500 × 250, and the copy then takes the 250 columns from x = 125.
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage cropped = scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
    return QPixmap::fromImage(cropped);
}
} // namespace

VTCoverSlide::VTCoverSlide(QWidget* parent)
    : QWidget(parent), crossFade_(new QVariantAnimation(this)), textFade_(new QVariantAnimation(this)) {
    setFixedSize(kWidth, kHeight);
    // A dimmed slide is translucent and the margins around the texts stay unpainted, so Qt has to
    // lay down the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Mouse events pass through to the widget beneath, which handles clicks on the cover.
    setAttribute(Qt::WA_TransparentForMouseEvents);

    crossFade_->setDuration(kCrossFadeMs);
    crossFade_->setEasingCurve(easeInEaseOut());
    crossFade_->setStartValue(0.0);
    crossFade_->setEndValue(1.0);
    connect(crossFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        fadeProgress_ = value.toReal();
        update(kCoverRect);
    });
    // Runs only when a fade reaches its end; stop() in setFrontCoverImage does not emit finished,
    // so an interrupted fade is not promoted here.
    connect(crossFade_, &QVariantAnimation::finished, this, [this] {
        // Without animation: the new cover becomes the front one and the fade layer clears.
        front_ = fading_;
        // The scaled pixmap moves along with its key and ratio, so the next paint finds a valid
        // cache and does not scale again.
        frontPixmap_ = fadingPixmap_;
        frontKey_ = fadingKey_;
        frontDpr_ = fadingDpr_;
        fading_ = QImage();
        fadingPixmap_ = QPixmap();
        fadingKey_ = 0;
        fadeProgress_ = 1.0;
        update(kCoverRect);
        // Emitted last, so a slot that asks for frontCover() or crossFadeProgress() sees the
        // finished state.
        Q_EMIT crossFadeFinished();
    });

    // One animation for the fade-out and the fade-in, its phase running 0 to 1: the texts fade out
    // in the first half, change at the middle and fade in in the second half (a single animation
    // keeps the frames evenly paced across the change).
    textFade_->setEndValue(1.0);
    connect(textFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal phase = value.toReal();
        // Tests for "at or past" the middle, since a frame may jump from 0.4 to 0.6; fadingOut_
        // makes the change happen once per fade.
        if (fadingOut_ && phase >= 0.5) {
            fadingOut_ = false;
            title_ = pendingTitle_;
            artist_ = pendingArtist_;
            album_ = pendingAlbum_;
            texts_ = pendingTexts_;
        }
        // Phase 0.25 gives 0.5, the middle gives 0 and 0.75 gives 0.5 again, so the texts change
        // while they are invisible.
        textOpacity_ = phase < 0.5 ? 1.0 - 2.0 * phase : 2.0 * phase - 1.0;
        update(kTextArea);
    });
    // A fade restarted by startTextFade does not report its end, so several songs in quick
    // succession can give a single signal.
    connect(textFade_, &QVariantAnimation::finished, this, [this] { Q_EMIT textFadeFinished(); });
}

VTCoverSlide::~VTCoverSlide() = default;

bool VTCoverSlide::isCrossFading() const {
    return crossFade_->state() == QAbstractAnimation::Running;
}

bool VTCoverSlide::isTextFading() const {
    return textFade_->state() == QAbstractAnimation::Running;
}

// Three cases: at rest a full fade starts, during a fade-out the pending members are simply
// replaced, and during a fade-in the fade turns back from the opacity it has reached.
void VTCoverSlide::setTitle(const QString& title, const QString& artist, const QString& album) {
    pendingTitle_ = title;
    pendingArtist_ = artist;
    pendingAlbum_ = album;
    // Drawn now, before the fade starts, so no frame of it lays out text.
    pendingTexts_ = renderTexts(title, artist, album, devicePixelRatioF(), dark_);
    if (fadingOut_ && isTextFading())
        return; // the running fade-out ends with the newest texts
    startTextFade();
}

void VTCoverSlide::startTextFade() {
    textFade_->stop();
    fadingOut_ = true;
    // From the opacity shown now, so a song arriving during a fade-in does not flash.
    const qreal startPhase = (1.0 - textOpacity_) / 2.0;
    // Inverts the fade-out half of the opacity formula. An opacity of 0.4 gives phase 0.3 and a
    // duration of 500 × 0.7 = 350 ms, so the speed is that of a full fade.
    textFade_->setStartValue(startPhase);
    textFade_->setDuration(std::max(1, static_cast<int>(std::lround(2 * kTextFadeMs * (1.0 - startPhase)))));
    textFade_->start();
}

QImage VTCoverSlide::composite() const {
    // What is shown now, as one picture (the start of a cross-fade that interrupts another).
    const int side = kCoverSide * 2;
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target(0, 0, side, side);
    if (!front_.isNull())
        painter.drawPixmap(target, fillSquare(front_, side));
    if (!fading_.isNull()) {
        // The same blend as paintEvent but without slideOpacity_, which is applied when the result
        // is painted; including it here would dim the cover twice.
        painter.setOpacity(fadeProgress_);
        painter.drawPixmap(target, fillSquare(fading_, side));
    }
    return out;
}

void VTCoverSlide::setFrontCoverImage(const QImage& image) {
    const QImage cover = image.isNull() ? albumFail() : image;
    if (isCrossFading()) {
        // Stopping leaves fading_ and fadeProgress_ as they were, and composite() needs both, so
        // it must run before they are replaced below.
        crossFade_->stop();
        front_ = composite();
        // Key 0 marks the cached pixmap as outdated, so the composite is scaled below instead of
        // the previous cover being shown.
        frontKey_ = 0;
    }
    fading_ = cover;
    fadingKey_ = 0;
    // Until the first frame arrives, a repaint shows only the old cover. With no old cover the new
    // one fades in over the background.
    fadeProgress_ = 0.0;
    // Scaled now, before the fade starts, so its frames only blend.
    scaled(fading_, fadingPixmap_, fadingKey_, fadingDpr_);
    if (frontKey_ == 0 && !front_.isNull())
        scaled(front_, frontPixmap_, frontKey_, frontDpr_);
    crossFade_->start();
}

void VTCoverSlide::setSlideOpacity(qreal opacity) {
    if (qFuzzyCompare(opacity, slideOpacity_))
        return;
    slideOpacity_ = opacity;
    update();
}

void VTCoverSlide::setDark(bool dark) {
    if (dark == dark_)
        return;
    dark_ = dark;
    // The text colour is baked into both pictures. The shown one is redrawn by the next paint from
    // the current texts, the pending one right here, because a running fade-out may be about to
    // take it over.
    texts_ = QPixmap();
    pendingTexts_ = renderTexts(pendingTitle_, pendingArtist_, pendingAlbum_, devicePixelRatioF(), dark_);
    update();
}

void VTCoverSlide::setFocusRing(bool shown) {
    if (shown == focusRing_)
        return;
    focusRing_ = shown;
    update();
}

QString VTCoverSlide::elidedTitle() const {
    return QFontMetrics(titleFont()).elidedText(title_, Qt::ElideRight, kTitleRect.width());
}

// Returns the caller's own cache, rebuilt when the picture, the screen's pixel ratio or the pixmap
// itself no longer fits. The reference is to a member, so it shows new content after the next
// rebuild.
const QPixmap& VTCoverSlide::scaled(const QImage& image, QPixmap& cache, qint64& cacheKey, qreal& cacheDpr) {
    const qreal dpr = devicePixelRatioF();
    if (cacheKey != image.cacheKey() || !qFuzzyCompare(cacheDpr, dpr) || cache.isNull()) {
        cache = fillSquare(image, static_cast<int>(std::lround(kCoverSide * dpr)));
        cache.setDevicePixelRatio(dpr);
        cacheKey = image.cacheKey();
        cacheDpr = dpr;
    }
    return cache;
}

void VTCoverSlide::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.setOpacity(slideOpacity_);
    if (event->rect().intersects(kCoverRect)) {
        if (!front_.isNull())
            painter.drawPixmap(kCoverRect.topLeft(), scaled(front_, frontPixmap_, frontKey_, frontDpr_));
        if (!fading_.isNull() && fadeProgress_ > 0.0) {
            // The opacities multiply: a slide dimmed to 0.6 halfway through a fade draws the new
            // cover at 0.3.
            painter.setOpacity(slideOpacity_ * fadeProgress_);
            painter.drawPixmap(kCoverRect.topLeft(), scaled(fading_, fadingPixmap_, fadingKey_, fadingDpr_));
            painter.setOpacity(slideOpacity_);
        }
    }
    if (focusRing_) {
        // The ring keeps full strength while the slide is dimmed.
        painter.setOpacity(1.0);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide straddles its line, so moving the line in by 1 keeps the ring inside the
        // cover square, the area that cover updates repaint.
        painter.drawRect(QRectF(kCoverRect).adjusted(1, 1, -1, -1));
        painter.setOpacity(slideOpacity_);
    }
    if (!event->rect().intersects(kTextArea) || textOpacity_ <= 0.0)
        return;
    painter.setOpacity(slideOpacity_ * textOpacity_);
    const qreal dpr = devicePixelRatioF();
    // Covers the first paint, a scheme change and a move to a screen with another pixel ratio. It
    // uses the current texts, not the pending ones, so a fade-out keeps its old lines.
    if (texts_.isNull() || !qFuzzyCompare(texts_.devicePixelRatio(), dpr))
        texts_ = renderTexts(title_, artist_, album_, dpr, dark_);
    painter.drawPixmap(kTextArea.topLeft(), texts_);
}
