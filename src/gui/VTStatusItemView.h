#pragma once
// Which image the menu-bar (tray) icon shows: the alternate image while highlighted (the panel is
// open), else the mixed image while mixed (the song is liked), else the plain image; each in its
// dark variant while the desktop's scheme is dark. Plain data; VTTrayIcon draws it.

#include <QString>

class VTStatusItemView {
public:
    bool isHighlighted() const { return highlighted_; }
    bool isMixed() const { return mixed_; }
    bool isDark() const { return dark_; }

    // Each answers whether the image to show changed.
    bool setHighlighted(bool highlighted);
    bool setMixed(bool mixed);
    bool setDark(bool dark);

    QString image() const {
        return dark_ ? QStringLiteral("dark-status-icon") : QStringLiteral("status-icon");
    }
    QString alternateImage() const { return image() + QStringLiteral("-alt"); }
    QString mixedImage() const { return image() + QStringLiteral("-mixed"); }

    // The image shown now.
    QString currentImage() const;

private:
    bool highlighted_ = false;
    bool mixed_ = false;
    bool dark_ = false;
};
