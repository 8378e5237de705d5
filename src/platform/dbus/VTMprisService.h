#pragma once
// The program as an MPRIS2 player on the session bus (org.mpris.MediaPlayer2.vantle at
// /org/mpris/MediaPlayer2): the desktop's media keys and players' widgets reach the playback
// controller through it, and it publishes what plays.
//
// PlayPause → playOrPause; Play only when not playing and Pause (and Stop) only when playing, both
// as playOrPause; Next → skip; Previous → rateOrUnrate (the previous-track key likes or unlikes).
// While not listening (useMediaKey 0) the object stays on the bus but CanPlay, CanPause, CanGoNext
// and CanGoPrevious read false and those methods do nothing. Setting Volume asks the controller's
// volumeChange. State arrives through setPlaying / setTrack / setVolume; every change is announced
// with org.freedesktop.DBus.Properties.PropertiesChanged. Lives on, and is called on, the main
// thread.

#include "base/VTExport.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class VTPanelWindowDelegate;
class VTMprisPlayerAdaptor;
class VTMprisRootAdaptor;

class VANTLE_EXPORT VTMprisService : public QObject {
    Q_OBJECT
public:
    // What the player shows of one song.
    struct Track {
        QString id; // the song's sid; may be empty
        QString title;
        QString artist;
        QString album;
        QString artUrl; // http(s) only; anything else is left out
        qint64 lengthUs = 0;
    };
    // From a song record (sid, title, artist, albumtitle, largePictureLocation / pictureLocation,
    // length in milliseconds).
    static Track trackFromMusicInfo(const QVariantMap& musicInfo);

    static const QString kServiceName; // "org.mpris.MediaPlayer2.vantle"
    static const QString kObjectPath;  // "/org/mpris/MediaPlayer2"

    // delegate is not owned and must outlive the service.
    explicit VTMprisService(VTPanelWindowDelegate* delegate,
                            const QDBusConnection& bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~VTMprisService() override;

    // Exports the object and claims the name; false (and nothing exported) when the bus refuses.
    bool registerService();
    bool isRegistered() const { return registered_; }

    // The media key listener's switch.
    void startListening();
    void stopListening();
    bool isListening() const { return listening_; }

    void setPlaying(bool playing);
    void setTrack(const Track& track);
    void clearTrack();
    void setVolume(double volume);
    // What Raise and Quit of org.mpris.MediaPlayer2 do; CanRaise and CanQuit read true while one
    // is set. Set before registerService.
    void setRaiseHandler(std::function<void()> handler) { raiseHandler_ = std::move(handler); }
    void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }
    bool canRaise() const { return static_cast<bool>(raiseHandler_); }
    bool canQuit() const { return static_cast<bool>(quitHandler_); }
    void raise();
    void quit();

    // Position of the playing song in microseconds, asked when a client reads Position.
    void setPositionProvider(std::function<qint64()> provider);

    // The exit broadcast: PlaybackStatus "Paused" with PropertiesChanged, then the name is released.
    void exitBroadcast();

    // Read by the adaptors.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    double volume() const { return volume_; }
    qint64 position() const;

    // Called by the adaptors.
    void playPause();
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    void requestVolume(double volume);

private:
    void announce(const QString& interface, const QVariantMap& changed);
    QVariantMap keyCapabilities() const;
    QString trackPath() const;

    VTPanelWindowDelegate* delegate_;
    QDBusConnection bus_;
    VTMprisRootAdaptor* root_;
    VTMprisPlayerAdaptor* player_;
    bool registered_ = false;
    bool listening_ = false;
    bool playing_ = false;
    bool exiting_ = false;
    std::optional<Track> track_;
    quint64 trackSerial_ = 0;
    double volume_ = 1.0;
    std::function<qint64()> positionProvider_;
    std::function<void()> raiseHandler_;
    std::function<void()> quitHandler_;
};
