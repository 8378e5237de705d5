/*
 * Finds images by bare name in the application's resources and renders them at a requested logical
 * size and pixel ratio. Every lookup goes through path, which remembers its answers, while
 * finished pixmaps are kept in QPixmapCache under keys made of name, size and ratio. For dark
 * appearance a separate dark image is preferred; without one, themedPixmap lightens the dark grey
 * parts of the normal image.
 */
#include "gui/VTArtwork.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

QString VTArtwork::path(const QString& name) {
    static QHash<QString, QString> known;
    const auto found = known.constFind(name);
    if (found != known.constEnd())
        return *found;
    QString resolved;
    // The order matters: where both files exist, the SVG wins.
    for (const char* suffix : {".svg", ".png"}) {
        const QString candidate = QStringLiteral(":/images/") + name + QLatin1String(suffix);
        if (QFile::exists(candidate)) {
            resolved = candidate;
            break;
        }
    }
    // Misses are stored too, as an empty string, so an absent name is not searched for again.
    known.insert(name, resolved);
    return resolved;
}

bool VTArtwork::exists(const QString& name) {
    return !path(name).isEmpty();
}

QString VTArtwork::themedName(const QString& name, bool dark) {
    if (!dark)
        return name;
    for (const QString& variant : {QStringLiteral("dark-") + name, name + QStringLiteral("-dark")})
        if (exists(variant))
            return variant;
    return name;
}

QPixmap VTArtwork::pixmap(const QString& name, QSize logicalSize, qreal devicePixelRatio) {
    const QString file = path(name);
    if (file.isEmpty())
        return {};
    // A ratio of zero or less counts as 1.
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QString key = QStringLiteral("vtart:%1:%2x%3@%4")
                            .arg(name)
                            .arg(logicalSize.width())
                            .arg(logicalSize.height())
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QPixmap result;
    if (file.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid())
            return {};
        const QSize logical = logicalSize.isEmpty() ? renderer.defaultSize() : logicalSize;
        // Rounded to whole device pixels: 16x16 at ratio 1.5 gives 24x24, and a width of 17 gives
        // 25.5, so 26.
        const QSize device(static_cast<int>(std::lround(logical.width() * dpr)),
                           static_cast<int>(std::lround(logical.height() * dpr)));
        QImage image(device, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        result = QPixmap::fromImage(std::move(image));
    } else {
        QPixmap source(file);
        if (source.isNull())
            return {};
        // Without a requested size the file's pixels count as logical ones, so a 32x32 image at
        // ratio 2 is scaled to 64x64.
        const QSize logical = logicalSize.isEmpty() ? source.size() : logicalSize;
        const QSize device(static_cast<int>(std::lround(logical.width() * dpr)),
                           static_cast<int>(std::lround(logical.height() * dpr)));
        result = source.size() == device
                     ? source
                     : source.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Set last, so that the enlarged pixmap is still drawn at its logical size.
    result.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon VTArtwork::icon(const QString& name) {
    const QString file = path(name);
    return file.isEmpty() ? QIcon() : QIcon(file);
}

QPixmap VTArtwork::themedPixmap(const QString& name, QSize logicalSize, qreal devicePixelRatio, bool dark) {
    const QString themed = themedName(name, dark);
    // An image with its own dark variant is used as drawn and never lightened.
    if (!dark || themed != name)
        return pixmap(themed, logicalSize, devicePixelRatio);
    const QString key = QStringLiteral("vtart-lightened:%1:%2x%3@%4")
                            .arg(name)
                            .arg(logicalSize.width())
                            .arg(logicalSize.height())
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap light = pixmap(name, logicalSize, devicePixelRatio);
    if (light.isNull())
        return light;
    // This format is not premultiplied, so colours can be read and replaced without regard to
    // alpha.
    QImage image = light.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = QColor::fromRgba(line[x]);
            // Transparent, coloured and already light pixels keep their values; only dark, nearly
            // grey ones are changed.
            if (colour.alpha() == 0 || colour.hsvSaturation() > 60 || colour.value() > 170)
                continue;
            // Dark grey ink becomes light grey of the same alpha.
            const int value = 255 - colour.value() / 2;
            // A grey of 40 gives 255 - 20 = 235 and becomes (225, 229, 227); at the limit, 170
            // gives 170 and becomes (160, 164, 162). Darker ink thus ends up lighter, and no
            // channel leaves 0 to 255.
            line[x] = qRgba(value - 10, value - 6, value - 8, colour.alpha());
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(light.devicePixelRatio());
    QPixmapCache::insert(key, result);
    return result;
}
