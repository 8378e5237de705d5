#pragma once
// The program's desktop notices: one per song that starts, one per bit-rate change, one per copied
// share link; and the playing song's cover as the application icon.
//
// "enableNotification" is read before every notice (1 shows it). "displayAlbumCoverOnDock" is read
// once, here at construction: a later change takes effect at the next start. The icon setter always
// runs on the main thread; a null image asks for the application's own icon.

#include "base/VTExport.h"
#include "base/VTImageData.h"
#include "base/VTSettings.h"
#include "notify/VTNotificationBackend.h"
#include "playback/VTNotifier.h"

#include <functional>
#include <memory>

class VANTLE_EXPORT VTNotificationCenter : public VTNotifier {
public:
    using IconSetter = std::function<void(const VTImageData& cover)>;

    // backend may be null (no notices); setApplicationIcon may be empty (no icon updates).
    VTNotificationCenter(std::unique_ptr<VTNotificationBackend> backend, IconSetter setApplicationIcon,
                         VTSettings& settings = VTSettings::shared());
    ~VTNotificationCenter() override;

    bool isNotificationON() const;
    bool needToUpdateDock() const { return needToUpdateDock_; }

    void notifyMusicPlaybackWithItem(const VTPlayableItemPtr& item) override;
    void notifyBitrate() override;
    void copylinkNotificationWithURLStr(const QString& url) override;
    void clearNotifications() override;
    // The play record could not be saved: shown whatever enableNotification says, since nothing
    // else would tell.
    void notifyRecordNotSaved();
    // The stored login could not be read at start (the keyring's item removed, the keyring locked
    // or not running): the user is logged out. Shown whatever enableNotification says, once.
    void notifyLoginLost();
    void notifyPlaybackFailing() override;
    // A scrobbling service refused the credentials (once per refusal); serviceName is the program's own.
    void notifyScrobblingStopped(const QString& serviceName);

private:
    void deliver(const VTNotificationBackend::Notice& notice);
    void setApplicationIcon(const VTImageData& cover);

    std::unique_ptr<VTNotificationBackend> backend_;
    IconSetter iconSetter_;
    VTSettings& pref_;
    const bool needToUpdateDock_;
};
