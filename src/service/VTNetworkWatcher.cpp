/*
 * Turns Qt's reachability reports into one cameOnline signal per change to Online, keeping the
 * last state to tell a return from a repeat.
 */
#include "service/VTNetworkWatcher.h"

#include <QNetworkInformation>

VTNetworkWatcher::VTNetworkWatcher(QObject* parent) : QObject(parent) {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    available_ = true;
    // Seeding from the current state keeps a start while already online from being announced as a
    // return.
    online_ = info->reachability() == QNetworkInformation::Reachability::Online;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const bool online = reachability == QNetworkInformation::Reachability::Online;
                const bool came = online && !online_;
                online_ = online;
                if (came)
                    Q_EMIT cameOnline();
            });
}
