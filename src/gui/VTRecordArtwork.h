#pragma once
// Artwork the record windows share.

#include <QPixmap>

class VTRecordArtwork {
public:
    VTRecordArtwork() = delete;
    // The image "albumfail" (shown when a cover cannot be had), at its own size; null when the
    // resources lack it.
    static QPixmap albumFail();
};
