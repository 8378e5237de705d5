#pragma once
// The cover with the song's three text lines below it (250 × 330).
//
// The cover fills a 250 × 250 square at the top, keeping the picture's aspect ratio and cropping
// the excess. Below it, at (10, 260), (13, 283) and (13, 301), stand the title (condensed bold 18,
// blue), the artist and the album (light 13, dark grey; light grey on a dark scheme), each cut at
// the end when too long. Texts are plain text.
//
// setTitle fades the three lines out, changes them and fades them in; setFrontCoverImage fades
// the new cover in over the old one in 1 s (ease-in-ease-out), a cover arriving during a fade
// starting a new one from what is shown. Nothing animates, and no timer runs, while nothing
// changes. Pixmaps are scaled for the widget's device pixel ratio and re-scaled when it changes.

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QVariantAnimation;

class VTCoverSlide : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 330;
    static constexpr int kCoverSide = 250;
    static constexpr int kCrossFadeMs = 1000;
    static constexpr int kTextFadeMs = 250; // each of the fade-out and the fade-in

    explicit VTCoverSlide(QWidget* parent = nullptr);
    ~VTCoverSlide() override;

    void setTitle(const QString& title, const QString& artist, const QString& album);
    // A null image shows "albumfail".
    void setFrontCoverImage(const QImage& image);

    // What the lines show now (the new texts once the fade-out has ended).
    QString title() const { return title_; }
    QString artist() const { return artist_; }
    QString album() const { return album_; }
    // The texts last asked for, shown or about to be.
    QString pendingTitle() const { return pendingTitle_; }

    bool isCrossFading() const;
    bool isTextFading() const;
    // 0..1: how far the running cross-fade has gone (1 when none runs).
    qreal crossFadeProgress() const { return fadeProgress_; }
    qreal textOpacity() const { return textOpacity_; }
    QImage frontCover() const { return front_; }

    // The whole slide's opacity (0.6 while the mouse is over the cover view).
    void setSlideOpacity(qreal opacity);
    qreal slideOpacity() const { return slideOpacity_; }

    void setDark(bool dark);
    // The keyboard focus ring of the cover view, which the slide covers.
    void setFocusRing(bool shown);

    // Elides `text` to the line width in the line's font (what the line draws).
    QString elidedTitle() const;

    QSize sizeHint() const override { return {kWidth, kHeight}; }

Q_SIGNALS:
    void crossFadeFinished();
    void textFadeFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startTextFade();
    const QPixmap& scaled(const QImage& image, QPixmap& cache, qint64& cacheKey, qreal& cacheDpr);
    QImage composite() const;

    QImage front_;
    QImage fading_;
    QPixmap frontPixmap_, fadingPixmap_;
    qint64 frontKey_ = 0, fadingKey_ = 0;
    qreal frontDpr_ = 0, fadingDpr_ = 0;
    qreal fadeProgress_ = 1.0;
    QVariantAnimation* crossFade_;

    QString title_, artist_, album_;
    QString pendingTitle_, pendingArtist_, pendingAlbum_;
    QPixmap texts_, pendingTexts_;
    qreal textOpacity_ = 1.0;
    bool fadingOut_ = false;
    QVariantAnimation* textFade_;

    qreal slideOpacity_ = 1.0;
    bool dark_ = false;
    bool focusRing_ = false;
};
