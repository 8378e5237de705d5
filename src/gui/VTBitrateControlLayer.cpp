/*
 * Draws the three rate items and turns a choice into a stored bit rate. The path is a loop:
 * rateAtPoint maps the point, chooseRate checks the account and writes the setting, and the
 * settings' change signal comes back through selectLayer, which repaints. The selection therefore
 * mirrors the setting and is not touched by the click itself. The widget takes no mouse events, so
 * its owner has to offer it the points.
 */
#include "gui/VTBitrateControlLayer.h"

#include "base/VTAlert.h"
#include "base/VTConfig.h"
#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "base/VTUrlOpener.h"
#include "gui/VTArtwork.h"

#include <QPainter>
#include <QUrl>

namespace {
// The paid-account flag that the account writes.
const QString kIsPro = QStringLiteral("isPro");
} // namespace

VTBitrateControlLayer::VTBitrateControlLayer(QWidget* parent)
    : QWidget(parent), black(QColor::fromRgbF(0, 0, 0, 0.6f)), focus(QColor::fromRgbF(0.2f, 0.5f, 1.0f)) {
    // Tall enough for an item that stands out; the bar itself is 40.
    setFixedSize(kWidth, kHeight + kRaisedOffset);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The rate asked for now, and every later change.
    const auto show = [this](const QVariant& value) {
        bool ok = false;
        // The rate gives the item's index: 128 / 64 - 1 is 1, the middle item. A value that is no
        // number leaves ok false and selects none.
        const qint64 quality = value.toLongLong(&ok);
        selectLayer(ok ? static_cast<int>(quality / 64 - 1) : -1);
    };
    show(VTSettings::shared().value(VTSettingKeys::kMusicQuality));
    connect(&VTSettings::shared(), &VTSettings::valueChanged, this,
            [show](const QString& key, const QVariant& value) {
                if (key == VTSettingKeys::kMusicQuality)
                    show(value);
            });
}

// Each span is 72 wide, the item's 70 plus the gap of 2, so x = 88 still gives 64 and x = 89 gives
// 128. The y limit is a fixed strip, whether or not the bar has slid in.
int VTBitrateControlLayer::rateAtPoint(const QPointF& point) {
    if (!(point.x() > 17) || point.y() > 40)
        return 0;
    if (point.x() < 89)
        return 64;
    if (point.x() < 161)
        return 128;
    if (point.x() < 233)
        return 192;
    return 0;
}

bool VTBitrateControlLayer::hitPostion(const QPointF& point) {
    const int rate = rateAtPoint(point);
    if (rate == 0)
        return false;
    // The click counts as taken even when the alert is declined or the rate is already set, so the
    // caller does not also treat it as one on the cover.
    chooseRate(rate);
    return true;
}

void VTBitrateControlLayer::chooseRate(int rate) {
    VTSettings& settings = VTSettings::shared();
    if (!settings.boolForKey(kIsPro)) {
        const int answer = VTAlert::run(
            VTAlert::Style::Informational, VTLocalized::text("PRO_NEED_BUY_TITLE"),
            VTLocalized::text("PRO_NEED_BUY"), {VTLocalized::text("YES"), VTLocalized::text("NO")});
        if (answer == 0)
            VTUrlOpener::openURL(QUrl(VTConfig::current().webBase + QStringLiteral("/upgrade")));
        // Nothing is stored on this path, even after YES.
        return;
    }
    if (settings.integerForKey(VTSettingKeys::kMusicQuality) != rate)
        settings.setValue(VTSettingKeys::kMusicQuality, rate);
}

void VTBitrateControlLayer::selectLayer(int item) {
    const int selected = item >= 0 && item < 3 ? item : -1;
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

int VTBitrateControlLayer::itemOffset(int item) const {
    return selected_ < 0 || item == selected_ ? kRaisedOffset : 0;
}

void VTBitrateControlLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    static const QString names[3] = {QStringLiteral("64kbps"), QStringLiteral("128kbps"),
                                     QStringLiteral("192kbps")};
    for (int i = 0; i < 3; ++i) {
        const QRect item(kItemOffsets[i], itemOffset(i), kItemWidth, kHeight);
        painter.fillRect(item, i == selected_ ? focus : black);
        // The images hold their label in the top half, which in the platform's bottom-up layout
        // is the part that slides into view; here the bar enters from the top, so that half is
        // drawn at the item's inner (lower) edge.
        const QRectF label(item.left(), item.bottom() + 1 - 20, kItemWidth, 20);
        const qreal dpr = devicePixelRatioF();
        const QPixmap pixmap = VTArtwork::pixmap(names[i], QSize(kItemWidth, kHeight), dpr);
        if (!pixmap.isNull()) {
            // The source rectangle is in the pixmap's own pixels: at a ratio of 2 the top half is
            // 140 × 40, drawn into a 70 × 20 label.
            painter.drawPixmap(label, pixmap, QRectF(0, 0, kItemWidth * dpr, 20 * dpr));
        } else {
            painter.setPen(Qt::white);
            QFont font = painter.font();
            font.setPixelSize(11);
            font.setBold(true);
            painter.setFont(font);
            painter.drawText(label, Qt::AlignCenter, names[i]);
        }
    }
}
