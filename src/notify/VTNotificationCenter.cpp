/*
 * Turns playback events into desktop notices and application-icon changes. Song, bit-rate and
 * share-link notices first ask isNotificationON; the notices about problems go straight to
 * deliver, which passes them to the backend or drops them when there is none. The icon takes a
 * separate path through setApplicationIcon, which calls the injected setter at once on the main
 * thread and queues it there from other threads.
 */
#include "notify/VTNotificationCenter.h"

#include "base/VTService.h"

#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "service/VTJson.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

VTNotificationCenter::VTNotificationCenter(std::unique_ptr<VTNotificationBackend> backend,
                                           IconSetter setApplicationIcon, VTSettings& settings)
    : backend_(std::move(backend)), iconSetter_(std::move(setApplicationIcon)), pref_(settings),
      needToUpdateDock_(settings.switchForKey(VTSettingKeys::kDisplayAlbumCoverOnDock)) {}

VTNotificationCenter::~VTNotificationCenter() = default;

bool VTNotificationCenter::isNotificationON() const {
    return pref_.switchForKey(VTSettingKeys::kEnableNotification);
}

namespace {
// The title only when the record's title is text; artist and album always.
VTNotificationBackend::Notice songNotice(const QVariantMap& musicInfo, const VTImageData& cover) {
    VTNotificationBackend::Notice notice;
    const QVariant title = musicInfo.value(QStringLiteral("title"));
    // A number would convert with toString as well, so the type is tested first; for a title that
    // is not a string the notice keeps its default title.
    if (title.typeId() == QMetaType::QString)
        notice.title = title.toString();
    // Artist "A" and albumtitle "B" give "A - <B>".
    notice.body = VTJson::textOf(musicInfo.value(QStringLiteral("artist"))) + QStringLiteral(" - <") +
                  VTJson::textOf(musicInfo.value(QStringLiteral("albumtitle"))) + QStringLiteral(">");
    notice.image = cover;
    return notice;
}
} // namespace

void VTNotificationCenter::notifyMusicPlaybackWithItem(const VTPlayableItemPtr& item) {
    if (!item)
        return;
    // Fetched once, so the notice and the icon show the same picture.
    const VTImageData cover = item->cover();
    if (isNotificationON())
        deliver(songNotice(item->musicInfo(), cover));
    // The icon follows every song, notices on or off; no cover gives the application's own icon.
    if (needToUpdateDock_)
        setApplicationIcon(cover);
}

void VTNotificationCenter::notifyBitrate() {
    if (!isNotificationON())
        return;
    // The rate is read from the settings here, so the new value must be stored before this call:
    // with 192 stored the body ends in "192 kbps".
    deliver({VTLocalized::text("BITRATE_CHANGED"),
             VTLocalized::text("BITRATE_CHANGED_TO_VALUE") +
                 QString::number(pref_.integerForKey(VTSettingKeys::kMusicQuality)) + QStringLiteral(" kbps"),
             VTImageData()});
}

void VTNotificationCenter::copylinkNotificationWithURLStr(const QString& url) {
    if (!isNotificationON())
        return;
    deliver({VTLocalized::text("SHARE_LINK_TITLE"), url, VTImageData()});
}

void VTNotificationCenter::notifyRecordNotSaved() {
    deliver(
        {VTLocalized::text("RECORD_NOT_SAVED"), VTLocalized::text("RECORD_NOT_SAVED_DETAIL"), VTImageData()});
}

// Skips the isNotificationON test, so it is delivered with notices switched off too.
void VTNotificationCenter::notifyPlaybackFailing() {
    deliver(
        {VTLocalized::text("PLAYBACK_FAILING"), VTLocalized::text("PLAYBACK_FAILING_DETAIL"), VTImageData()});
}

void VTNotificationCenter::notifyLoginLost() {
    deliver({VTLocalized::text("LOGIN_LOST"), VTLocalized::text("LOGIN_LOST_DETAIL"), VTImageData()});
}

void VTNotificationCenter::notifyScrobblingStopped(const QString& serviceName) {
    deliver({VTLocalized::text("SCROBBLE_STOPPED").arg(serviceName),
             VTLocalized::text("SCROBBLE_STOPPED_DETAIL").arg(serviceName), VTImageData()});
}

void VTNotificationCenter::clearNotifications() {
    if (backend_)
        backend_->removeAllDelivered();
}

void VTNotificationCenter::deliver(const VTNotificationBackend::Notice& notice) {
    if (backend_)
        backend_->deliver(notice);
}

void VTNotificationCenter::setApplicationIcon(const VTImageData& cover) {
    if (!iconSetter_)
        return;
    // Without an application object there is no main thread to compare with or queue to, so the
    // setter then runs on the caller's thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        iconSetter_(cover);
        return;
    }
    // Cover callbacks may arrive on a network thread; the icon belongs to the GUI.
    VTService::performOnMainQueue([setter = iconSetter_, cover] { setter(cover); });
}
