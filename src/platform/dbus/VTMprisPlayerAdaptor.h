/*
 * Gives D-Bus clients the player interface while keeping no playback state here. QtDBus turns the
 * declared properties, slots and signal into the interface's members, so their names and types are
 * what clients see and must not be changed freely. The four key-related properties share one
 * getter, which keeps them in step when listening is switched.
 */
#pragma once
// org.mpris.MediaPlayer2.Player for VTMprisService. Properties are read from the service; methods
// are handed to it. Seeking is not offered: songs play from start to end.

#include "base/VTExport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

class VTMprisService;

class VANTLE_EXPORT VTMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canUseKeys)
    Q_PROPERTY(bool CanGoPrevious READ canUseKeys)
    Q_PROPERTY(bool CanPlay READ canUseKeys)
    Q_PROPERTY(bool CanPause READ canUseKeys)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit VTMprisPlayerAdaptor(VTMprisService* service);

    QString playbackStatus() const;
    // Rate, MinimumRate and MaximumRate all read this, so the range is 1.0 to 1.0 and leaves
    // clients no other speed.
    double rate() const { return 1.0; }
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const;
    bool canUseKeys() const;
    bool canSeek() const { return false; }
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Empty, yet declared: a client that calls one gets a normal empty reply, not an
    // unknown-method error.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    VTMprisService* service_;
};
