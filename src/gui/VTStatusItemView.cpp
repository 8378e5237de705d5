/*
 * Derives the image name from three flags, highlighted outranking mixed; each setter compares the
 * name before and after, so setting mixed while highlighted is remembered but reports no change.
 */
#include "gui/VTStatusItemView.h"

QString VTStatusItemView::currentImage() const {
    if (highlighted_)
        return alternateImage();
    if (mixed_)
        return mixedImage();
    return image();
}

bool VTStatusItemView::setHighlighted(bool highlighted) {
    const QString before = currentImage();
    highlighted_ = highlighted;
    return currentImage() != before;
}

bool VTStatusItemView::setMixed(bool mixed) {
    const QString before = currentImage();
    mixed_ = mixed;
    return currentImage() != before;
}

bool VTStatusItemView::setDark(bool dark) {
    const QString before = currentImage();
    dark_ = dark;
    return currentImage() != before;
}
