#pragma once
// The settings the program reads and writes: each key beside its registered default
// (VTDefaults::makeDefaultPreference registers them). The key texts are stored in the user's
// settings file, so they never change.

#include <QString>

namespace VTSettingKeys {

// The channel that plays at start-up (a channel id, VTChannelIDs).
inline const QString kChannel = QStringLiteral("channel");
inline constexpr int kChannelDefault = 1;
// The playback volume, 0 to 1.
inline const QString kVolume = QStringLiteral("volume");
inline constexpr double kVolumeDefault = 1.0;
// How many older versions of the record file the play history keeps.
inline const QString kVersionsLimit = QStringLiteral("versionsLimit");
inline constexpr int kVersionsLimitDefault = 100;
// Switches (1 on, 0 off).
inline const QString kDisplayAlbumCoverOnDock = QStringLiteral("displayAlbumCoverOnDock");
inline constexpr int kDisplayAlbumCoverOnDockDefault = 1;
inline const QString kEnableNotification = QStringLiteral("enableNotification");
inline constexpr int kEnableNotificationDefault = 1;
inline const QString kEnableEmulateITunes = QStringLiteral("enableEmulateITunes");
inline constexpr int kEnableEmulateITunesDefault = 1;
inline const QString kShowDockIcon = QStringLiteral("showDockIcon");
inline constexpr int kShowDockIconDefault = 1;
inline const QString kFilterAds = QStringLiteral("filterAds");
inline constexpr int kFilterAdsDefault = 1;
inline const QString kEnableLog = QStringLiteral("enableLog");
inline constexpr int kEnableLogDefault = 1;
inline const QString kEnableLogFile = QStringLiteral("enableLogFile");
inline constexpr int kEnableLogFileDefault = 1;
inline const QString kUseMediaKey = QStringLiteral("useMediaKey");
inline constexpr int kUseMediaKeyDefault = 1;
// The bit rate in kbps asked for, and the one a pro account chose.
inline const QString kMusicQuality = QStringLiteral("musicQuality");
inline constexpr int kMusicQualityDefault = 64;
inline const QString kProMusicQuality = QStringLiteral("pro_musicQuality");
inline constexpr int kProMusicQualityDefault = 192;

// Global shortcuts (QKeySequence::PortableText); defaults in VTDefaults::defaultShortcuts.
inline const QString kPlayShortcut = QStringLiteral("playShortcut");
inline const QString kSkipShortcut = QStringLiteral("skipShortcut");
inline const QString kRateShortcut = QStringLiteral("rateShortcut");
inline const QString kBanShortcut = QStringLiteral("banShortcut");
inline const QString kTogglePanelShortcut = QStringLiteral("togglePanelShortcut");
inline const QString kShowPrefsPanel = QStringLiteral("showPrefsPanel");
// Marker of an old shortcut format: its presence clears the six shortcut keys once.
inline const QString kShortcutDidRegistered = QStringLiteral("shortcutDidRegistered");

// The id of the last service notice shown (no default: absent reads 0).
inline const QString kNotificationID = QStringLiteral("notificationID");

} // namespace VTSettingKeys
