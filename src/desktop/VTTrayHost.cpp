/*
 * Picks the tray that shows the icon and hands the icon's look to the StatusNotifierItem. start()
 * builds the item, connects it with the icon in both directions and fills in the appearance before
 * the item goes on the bus. From then on update() is where a mode is chosen: the item's signal,
 * the poll and the grace timers all lead to it. setMode() then turns None into Pending while
 * graceOver_ is false.
 */
#include "desktop/VTTrayHost.h"

#include "desktop/VTStatusNotifierItem.h"
#include "gui/VTColorSchemeWatcher.h"
#include "gui/VTTrayArtwork.h"
#include "gui/VTTrayIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>

VTTrayHost::VTTrayHost(VTTrayIcon* icon, QObject* parent)
    : QObject(parent), icon_(icon), poll_(new QTimer(this)) {
    poll_->setInterval(1000);
    connect(poll_, &QTimer::timeout, this, &VTTrayHost::update);
}

VTTrayHost::~VTTrayHost() = default;

bool VTTrayHost::watcherRuns() const {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Tells only that the name has an owner, not that a host runs. The query blocks until the bus
    // answers.
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QString::fromLatin1(VTStatusNotifierItem::kWatcherService));
}

void VTTrayHost::start() {
    if (started_)
        return;
    started_ = true;
    item_ = new VTStatusNotifierItem(icon_->contextMenu(), QDBusConnection::sessionBus(), this);
    connect(item_, &VTStatusNotifierItem::hostAvailableChanged, this, &VTTrayHost::update);
    connect(item_, &VTStatusNotifierItem::activateRequested, icon_, &VTTrayIcon::activate);
    connect(item_, &VTStatusNotifierItem::secondaryActivateRequested, icon_, &VTTrayIcon::secondaryActivate);
    connect(
        item_, &VTStatusNotifierItem::scrollRequested, icon_, [this](int delta, const QString& orientation) {
            // Any orientation other than "horizontal" counts as vertical; the item has already
            // lowered the case.
            icon_->scroll(delta, orientation == QLatin1String("horizontal") ? Qt::Horizontal : Qt::Vertical);
        });
    connect(item_, &VTStatusNotifierItem::contextMenuRequested, icon_,
            [this](QPoint point) { icon_->contextMenu()->popup(point); });
    connect(icon_, &VTTrayIcon::appearanceChanged, this, &VTTrayHost::exportAppearance);
    connect(&VTColorSchemeWatcher::shared(), &VTColorSchemeWatcher::darkChanged, this,
            &VTTrayHost::exportAppearance);
    exportAppearance();
    // If this fails, isHostAvailable() stays false and update() goes on to look for an XEmbed
    // tray.
    item_->start();
    QTimer::singleShot(kGraceMs, this, [this] {
        graceOver_ = true;
        update();
    });
    poll_->start();
    // A tray that is there already is reported without waiting for the poll; None still has to
    // wait for the grace.
    update();
}

void VTTrayHost::update() {
    if (item_->isHostAvailable()) {
        // Withdrawn first, so that the icon does not show twice.
        icon_->setXEmbedShown(false);
        setMode(Mode::StatusNotifier);
        return;
    }
    // Qt's icon would take a watcher that runs for its own; it is made only where none does.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (x11 && !watcherRuns()) {
        // Asked for even while no tray manager runs; a later poll switches the mode once one is
        // there.
        icon_->setXEmbedShown(true);
        if (VTTrayIcon::isXEmbedTrayAvailable()) {
            setMode(Mode::XEmbed);
            return;
        }
    } else {
        // Reached off X11, and on X11 where a watcher runs but reports no host.
        icon_->setXEmbedShown(false);
    }
    setMode(Mode::None);
}

void VTTrayHost::setMode(Mode mode) {
    // A tray that goes away often comes back at once (a restarting shell or bar): the same grace
    // as at start before there is no tray.
    const bool trayLost = (mode_ == Mode::StatusNotifier || mode_ == Mode::XEmbed) &&
                          (mode == Mode::None || mode == Mode::Pending);
    // For example, StatusNotifier followed by None clears graceOver_, so the step below reports
    // Pending. After 2000 ms update() looks again and reports either the tray that came back or
    // None. Polls in between find mode_ at Pending, so they start no second timer.
    if (trayLost && graceOver_) {
        graceOver_ = false;
        QTimer::singleShot(kGraceMs, this, [this] {
            graceOver_ = true;
            update();
        });
    }
    if (mode == Mode::None && !graceOver_)
        mode = Mode::Pending;
    // The poll arrives here every second; only a real change is signalled.
    if (mode == mode_)
        return;
    mode_ = mode;
    Q_EMIT modeChanged(mode);
}

void VTTrayHost::exportAppearance() {
    if (!item_)
        return;
    const VTTrayArtwork::Backdrop backdrop = VTTrayArtwork::backdropFor(
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"), VTColorSchemeWatcher::shared().isDark());
    VTDBusPixmapList pixmaps;
    for (int size : VTTrayArtwork::sizes())
        pixmaps.append(VTDBusPixmap::fromImage(VTTrayArtwork::render(icon_->statusItem(), backdrop, size)));
    // GNOME Shell paints a symbolic theme icon in its bar's own colour; other hosts get the
    // pictures only, so that they do not prefer a name whose colours they would not adapt.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    QString name;
    QString themePath;
    if (VTTrayArtwork::recoloursSymbolicIcons(desktop)) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                               QStringLiteral("/vantle-icons");
        // The theme is written once per host object, and later calls only choose another name. A
        // failed write leaves name and path empty, so the pictures alone are used, and is tried
        // again at the next change.
        if (themeWritten_ || VTTrayArtwork::writeSymbolicTheme(folder)) {
            themeWritten_ = true;
            name = VTTrayArtwork::symbolicName(icon_->statusItem());
            themePath = folder;
        }
    }
    item_->setIcon(pixmaps, name, themePath);
    item_->setToolTip(icon_->toolTipTitle(), icon_->toolTipText());
}
