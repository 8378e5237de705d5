#pragma once
// Tells when the network comes back, from Qt's QNetworkInformation (NetworkManager's backend on
// a desktop, the kernel's netlink where it is not running).
//
// cameOnline is emitted, on the thread the watcher lives on, each time reachability becomes
// Online after anything else (Disconnected, Local, Site, or Unknown). Without a backend the
// watcher stays silent: the playback's backoff then works alone.

#include "base/VTExport.h"

#include <QObject>

class VANTLE_EXPORT VTNetworkWatcher : public QObject {
    Q_OBJECT
public:
    explicit VTNetworkWatcher(QObject* parent = nullptr);

    // Whether a backend reports reachability at all.
    bool isAvailable() const { return available_; }

Q_SIGNALS:
    void cameOnline();

private:
    bool available_ = false;
    bool online_ = false;
};
