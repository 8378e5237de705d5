/*
 * Publishes the current song, play state and volume on the session's media player interface and
 * turns remote commands into delegate calls. The player side pushes state in through the setters,
 * which store it and send PropertiesChanged through announce; clients that ask instead reach the
 * same getters through the two adaptors. Commands travel the other way and reach the delegate only
 * while listening_ is set, except for volume. Nothing is announced before registerService succeeds
 * or after exitBroadcast, though the setters still store their values.
 */
#include "platform/dbus/VTMprisService.h"

#include "platform/dbus/VTMprisPlayerAdaptor.h"
#include "platform/dbus/VTMprisRootAdaptor.h"
#include "playback/VTPanelWindowDelegate.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QUrl>

#include <algorithm>

const QString VTMprisService::kServiceName = QStringLiteral("org.mpris.MediaPlayer2.vantle");
const QString VTMprisService::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// Numbers are accepted as well as strings, so an id sent as 42 becomes "42". Lists, maps, booleans
// and missing values give an empty text.
QString textOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return {};
    }
}

bool isWebAddress(const QString& text) {
    const QUrl url(text);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Object path elements allow [A-Za-z0-9_] only; anything else is written as _XX (hex of UTF-8).
QString pathElement(const QString& text) {
    QString element;
    for (const char byte : text.toUtf8()) {
        // Unsigned, so that bytes above 0x7f yield two hex digits: "é" becomes _c3_a9. The
        // underscore is escaped too ("a_b" becomes a_5fb), which keeps different texts from ending
        // up as the same element.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            element += QLatin1Char(static_cast<char>(c));
        else
            element += QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return element;
}

} // namespace

VTMprisService::Track VTMprisService::trackFromMusicInfo(const QVariantMap& musicInfo) {
    Track track;
    track.id = textOf(musicInfo.value(QStringLiteral("sid")));
    track.title = textOf(musicInfo.value(QStringLiteral("title")));
    track.artist = textOf(musicInfo.value(QStringLiteral("artist")));
    track.album = textOf(musicInfo.value(QStringLiteral("albumtitle")));
    // The large picture is preferred; the other is used when the first is missing or is not a web
    // address.
    for (const char* key : {"largePictureLocation", "pictureLocation"}) {
        const QString picture = textOf(musicInfo.value(QLatin1String(key)));
        if (isWebAddress(picture)) {
            track.artUrl = picture;
            break;
        }
    }
    bool ok = false;
    const double lengthMs = musicInfo.value(QStringLiteral("length")).toDouble(&ok);
    // Milliseconds become microseconds, the unit of mpris:length: 215000 becomes 215000000. A
    // missing, unreadable or non-positive length leaves the field at its default.
    if (ok && lengthMs > 0)
        track.lengthUs = static_cast<qint64>(lengthMs * 1000.0);
    return track;
}

// The adaptors are children of this object, which is how ExportAdaptors finds them in
// registerService.
VTMprisService::VTMprisService(VTPanelWindowDelegate* delegate, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), delegate_(delegate), bus_(bus), root_(new VTMprisRootAdaptor(this)),
      player_(new VTMprisPlayerAdaptor(this)) {}

VTMprisService::~VTMprisService() {
    // False after exitBroadcast, which has already given up the name and the object.
    if (registered_) {
        bus_.unregisterObject(kObjectPath);
        bus_.unregisterService(kServiceName);
    }
}

bool VTMprisService::registerService() {
    if (registered_)
        return true;
    if (!bus_.isConnected())
        return false;
    // The object is exported before the name is taken, so a client that reacts to the name finds
    // the object in place.
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    if (!bus_.registerService(kServiceName)) {
        // Undoes the export when the name is not granted, for instance because another process
        // owns it, so a later call can start afresh.
        bus_.unregisterObject(kObjectPath);
        return false;
    }
    registered_ = true;
    return true;
}

void VTMprisService::startListening() {
    if (listening_)
        return;
    listening_ = true;
    // Clients learn here that the keys work. Before registration this sends nothing, and they read
    // the values later.
    announce(kPlayerInterface, keyCapabilities());
}

void VTMprisService::stopListening() {
    if (!listening_)
        return;
    listening_ = false;
    announce(kPlayerInterface, keyCapabilities());
}

void VTMprisService::setPlaying(bool playing) {
    const QString before = playbackStatus();
    playing_ = playing;
    // The visible status is compared, not the flag: without a track it is "Stopped" either way,
    // and no signal goes out.
    if (playbackStatus() != before)
        announce(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
}

void VTMprisService::setTrack(const Track& track) {
    const QString before = playbackStatus();
    track_ = track;
    // Must come before metadata(), which builds the track id from this number. The same song set
    // twice therefore counts as two tracks.
    ++trackSerial_;
    QVariantMap changed{{QStringLiteral("Metadata"), metadata()}};
    // A first track moves the status from "Stopped" to "Playing" or "Paused"; both changes then
    // travel in one signal.
    if (playbackStatus() != before)
        changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    announce(kPlayerInterface, changed);
}

void VTMprisService::clearTrack() {
    if (!track_)
        return;
    const QString before = playbackStatus();
    track_.reset();
    // With the track gone, the metadata holds only the NoTrack id.
    QVariantMap changed{{QStringLiteral("Metadata"), metadata()}};
    if (playbackStatus() != before)
        changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    announce(kPlayerInterface, changed);
}

void VTMprisService::setVolume(double volume) {
    volume = std::clamp(volume, 0.0, 1.0);
    // An unchanged volume is not announced again.
    if (volume == volume_)
        return;
    volume_ = volume;
    announce(kPlayerInterface, {{QStringLiteral("Volume"), volume_}});
}

void VTMprisService::setPositionProvider(std::function<qint64()> provider) {
    positionProvider_ = std::move(provider);
}

void VTMprisService::exitBroadcast() {
    if (!registered_)
        return;
    // From here the status reads "Paused" even without a track, and raise and quit do nothing.
    exiting_ = true;
    playing_ = false;
    // Sent on the same connection before the name is released, so followers see it first.
    announce(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
    bus_.unregisterObject(kObjectPath);
    bus_.unregisterService(kServiceName);
    // Keeps the destructor from unregistering again and silences announce.
    registered_ = false;
}

QString VTMprisService::playbackStatus() const {
    if (exiting_)
        return QStringLiteral("Paused");
    if (!track_)
        return QStringLiteral("Stopped");
    return playing_ ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

QString VTMprisService::trackPath() const {
    if (!track_)
        return kNoTrack;
    // Unique per song shown; the sid alone repeats when a song is replayed.
    QString path = QStringLiteral("/org/vantle/track/t%1").arg(trackSerial_);
    if (!track_->id.isEmpty())
        path += QLatin1Char('_') + pathElement(track_->id);
    return path;
}

QVariantMap VTMprisService::metadata() const {
    QVariantMap map{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPath()))}};
    if (!track_)
        return map;
    map.insert(QStringLiteral("xesam:title"), track_->title);
    // The artist field is a list of strings by the metadata convention, even for a single name.
    map.insert(QStringLiteral("xesam:artist"), QStringList{track_->artist});
    map.insert(QStringLiteral("xesam:album"), track_->album);
    // Tested again because setTrack also accepts tracks that did not come from trackFromMusicInfo.
    if (isWebAddress(track_->artUrl))
        map.insert(QStringLiteral("mpris:artUrl"), track_->artUrl);
    if (track_->lengthUs > 0)
        map.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(track_->lengthUs));
    return map;
}

qint64 VTMprisService::position() const {
    // Asked on each read and not announced; without a provider the position is 0.
    return positionProvider_ ? positionProvider_() : 0;
}

// The names must match the adaptor's properties that read canUseKeys, since clients update those
// from this map.
QVariantMap VTMprisService::keyCapabilities() const {
    return {{QStringLiteral("CanPlay"), listening_},
            {QStringLiteral("CanPause"), listening_},
            {QStringLiteral("CanGoNext"), listening_},
            {QStringLiteral("CanGoPrevious"), listening_}};
}

void VTMprisService::playPause() {
    if (listening_ && delegate_)
        delegate_->playOrPause();
}

void VTMprisService::play() {
    // The delegate offers only a toggle, so playing_ is checked first; otherwise Play during
    // playback would pause it. pause() is the mirror image.
    if (listening_ && delegate_ && !playing_)
        delegate_->playOrPause();
}

void VTMprisService::pause() {
    if (listening_ && delegate_ && playing_)
        delegate_->playOrPause();
}

void VTMprisService::stop() {
    // Stop only pauses: the track stays set, so the status does not become "Stopped".
    pause();
}

void VTMprisService::next() {
    if (listening_ && delegate_)
        delegate_->skip();
}

void VTMprisService::previous() {
    // There is no going back to an earlier song; the Previous key rates the current one instead.
    if (listening_ && delegate_)
        delegate_->rateOrUnrate();
}

void VTMprisService::requestVolume(double volume) {
    volume = std::clamp(volume, 0.0, 1.0);
    // Stores and announces the clamped value first, so a request for 1.4 is published as 1.0. The
    // delegate is told even when the value is unchanged.
    setVolume(volume);
    if (delegate_)
        delegate_->volumeChange(static_cast<float>(volume));
}

void VTMprisService::announce(const QString& interface, const QVariantMap& changed) {
    if (!registered_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The empty list is the one for properties that changed without a value; here the new values
    // are in the map.
    signal << interface << changed << QStringList();
    bus_.send(signal);
}

void VTMprisService::raise() {
    // A handler may be unset, in which case the call does nothing.
    if (raiseHandler_ && !exiting_)
        raiseHandler_();
}

void VTMprisService::quit() {
    if (quitHandler_ && !exiting_)
        quitHandler_();
}
