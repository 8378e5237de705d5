#pragma once
// Notices through the desktop's notification service (org.freedesktop.Notifications).
//
// Each notice is a Notify call with the cover as an "image-data" hint and "suppress-sound". The
// body is escaped for daemons that read body markup; the summary is plain text by the protocol.
// Ids of the notices the daemon still shows are kept, so removeAllDelivered can close them.
// Without a notification service on the bus every call is silent. Lives on the thread that made it
// (the main thread); calls from other threads are carried there.
//
// Covers come encoded; the pixel source given at construction decodes them (the process loads no
// image decoder until a cover is sent). Without one, or when a cover does not decode, the notice
// goes out without the hint.

#include "base/VTExport.h"
#include "base/VTImagePixels.h"
#include "notify/VTNotificationBackend.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

class VANTLE_EXPORT VTFreedesktopNotifications : public QObject, public VTNotificationBackend {
    Q_OBJECT
public:
    // The picture as RGBA pixels, at most maxSide on its longer side; none when it does not decode.
    using PixelSource = std::function<std::optional<VTImagePixels>(const VTImageData& image, int maxSide)>;

    explicit VTFreedesktopNotifications(PixelSource pixels = {},
                                        const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                        QObject* parent = nullptr);
    ~VTFreedesktopNotifications() override;

    void deliver(const Notice& notice) override;
    void removeAllDelivered() override;

    // The body as it goes on the wire to a daemon that reads markup.
    static QString escapedBody(const QString& body);

private Q_SLOTS:
    void notificationClosed(uint id, uint reason);

private:
    void send(const Notice& notice);
    void queryCapabilities();
    // Whether a daemon answers on the bus: covers are decoded only for one.
    bool daemonPresent();

    const PixelSource pixels_;
    QDBusConnection bus_;
    QSet<uint> shown_;
    QSet<QDBusPendingCallWatcher*> pending_;
    bool bodyMarkup_ = true; // what the daemon said; markup when it could not say
    // Notices wait for the daemon's capabilities: whether the body is escaped as markup is
    // decided by its answer, before the first notice goes out.
    bool capabilitiesKnown_ = false;
    bool daemonSeen_ = false; // a daemon has answered a call
    QList<Notice> waiting_;
};
