/*
 * Plays the part of a music station's web service, answering for playlists, audio, covers,
 * channels and the account from one scripted server. The constructor prepares the reply bodies
 * from the given songs, and writeConfig writes the settings that point a client at the server. The
 * playlist, audio and cover handlers note arrivals under the mutex, and the getters read those
 * notes under the same mutex. waitForPlaylistRequest searches the server's own request log
 * instead.
 */
#include "VTFakeStation.h"

#include "VTTestAudio.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <nlohmann/json.hpp>

namespace {
// Encodes a 64 by 64 single-colour PNG in memory, so no image file is needed on disk.
QByteArray pngCover() {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray catalogue() {
    const nlohmann::json channels =
        nlohmann::json::array({{{"id", 1}, {"name", "Public One"}}, {{"id", 2}, {"name", "Public Two"}}});
    // json::array is spelled out because plain braces around a single element may be taken for the
    // element itself.
    const nlohmann::json group = nlohmann::json::array({{{"cate", "Public"}, {"channels", channels}}});
    const nlohmann::json suggest =
        nlohmann::json::array({{{"cate", "Suggested"},
                                {"channels", nlohmann::json::array({{{"id", 1000001}, {"name", "More"}}})}}});
    return QByteArray::fromStdString(
        nlohmann::json{{"public", group}, {"en_public", group}, {"suggest", suggest}}.dump());
}
} // namespace

VTFakeStation::VTFakeStation(const QList<Song>& songs) : songs_(songs) {
    // Arrival times are measured from here until setOrigin supplies another start.
    origin_.start();
    const QString base = server_.baseUrl();

    const QByteArray png = pngCover();
    nlohmann::json list = nlohmann::json::array();
    for (const Song& song : songs_) {
        // Like and length go out as strings, and aid and album are built from the sid: sid 12
        // gives aid 912 and album /subject/912/.
        list.push_back(
            {{"subtype", ""},
             {"title", song.title.toStdString()},
             {"artist", song.artist.toStdString()},
             {"albumtitle", song.album.toStdString()},
             {"url", audioUrl(song.sid).toStdString()},
             {"picture", (base + QStringLiteral("/cover/mpic/%1.png").arg(song.sid)).toStdString()},
             {"like", "0"},
             {"aid", ("9" + song.sid).toStdString()},
             {"sid", song.sid.toStdString()},
             {"ssid", song.ssid.toStdString()},
             {"length", QString::number(song.seconds).toStdString()},
             {"album", ("/subject/9" + song.sid + "/").toStdString()}});

        const QByteArray audio = VTTestAudio::mp3(song.seconds, song.kbps);
        // The lambda captures the audio by value, because the local variable is gone after this
        // turn of the loop.
        server_.setHandler(QStringLiteral("/audio/%1.mp3").arg(song.sid),
                           [this, audio](const VTRecordedRequest&) {
                               noteArrival(true);
                               VTScriptedAnswer answer;
                               answer.body = audio;
                               answer.contentType = "audio/mpeg";
                               return answer;
                           });
        // Registered under lpic while the playlist's picture field names mpic, so only requests
        // for the lpic form reach this handler and are counted.
        server_.setHandler(QStringLiteral("/cover/lpic/%1.png").arg(song.sid),
                           [this, png](const VTRecordedRequest&) {
                               noteCover();
                               VTScriptedAnswer cover;
                               cover.body = png;
                               cover.contentType = "image/png";
                               return cover;
                           });
    }
    const QByteArray withSongs = QByteArray::fromStdString(nlohmann::json{{"r", 0}, {"song", list}}.dump());
    server_.setHandler(playlistPath(), [this, withSongs](const VTRecordedRequest& request) {
        noteArrival(false);
        // Only type n gets the songs. Other types get a success reply with no song key, yet both
        // kinds count as a playlist arrival.
        if (request.query().queryItemValue(QStringLiteral("type")) == QLatin1String("n"))
            return VTScriptedAnswer::json(withSongs);
        return VTScriptedAnswer::json(R"({"r":0})");
    });

    // Logged out: the restore's reply has neither the success nor the account form.
    server_.answer(QStringLiteral("/j/v2/user_info"),
                   VTScriptedAnswer::json(R"({"r":1,"err":"not logged in"})"));
    server_.answer(QStringLiteral("/channels/"), VTScriptedAnswer::json(catalogue()));
    server_.answer(QStringLiteral("/notification"), VTScriptedAnswer::json(R"({"nomsg":true})"));
}

QString VTFakeStation::writeConfig(const QString& folder) const {
    nlohmann::json config = nlohmann::json::object();
    const std::string base = server_.baseUrl().toStdString();
    // Each base address is the same server, so requests meant for different services all end up in
    // one log.
    for (const char* key : {"webBase", "musicDataBase", "imageBase", "musicSiteBase", "mainSiteBase",
                            "microblogBase", "catalogueBase", "noticeBase", "shareBase", "websiteBase"})
        config[key] = base;
    config["shareKey"] = kShareKey;
    config["shareIV"] = "fedcba9876543210";
    const QString path = folder + QStringLiteral("/vantle-test-config.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(config.dump(2)));
    return path;
}

QList<VTRecordedRequest> VTFakeStation::playlistRequests() const {
    return server_.requestsFor(playlistPath());
}

// Polls the request log until an entry has this type and, unless sid is null, this sid. Each pass
// starts at the beginning of the log, so a request made before the call matches too. An empty but
// non-null sid matches requests that carry no sid. On a timeout, found is left untouched.
bool VTFakeStation::waitForPlaylistRequest(const QString& type, const QString& sid, int timeoutMs,
                                           VTRecordedRequest* found) const {
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        for (const VTRecordedRequest& request : playlistRequests()) {
            const QUrlQuery query = request.query();
            if (query.queryItemValue(QStringLiteral("type")) != type)
                continue;
            if (!sid.isNull() && query.queryItemValue(QStringLiteral("sid")) != sid)
                continue;
            if (found)
                *found = request;
            return true;
        }
        // Checked after the scan, so the log is searched at least once even with a timeout of 0.
        if (deadline.hasExpired())
            return false;
        // Keeps the calling thread's events running, so code living on that thread can still send
        // the awaited request. The short sleep stops the loop from spinning when nothing is
        // pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Starts a new measurement from the given timer and resets times and counts together. The server's
// request log is not cleared, so waitForPlaylistRequest still sees older requests.
void VTFakeStation::setOrigin(const QElapsedTimer& origin) {
    std::lock_guard lock(mutex_);
    origin_ = origin;
    // -1 means no arrival yet, since 0 ms is a valid time.
    firstPlaylistMs_ = firstAudioMs_ = -1;
    audioRequests_ = 0;
    coverRequests_ = 0;
}

void VTFakeStation::noteCover() {
    std::lock_guard lock(mutex_);
    ++coverRequests_;
}

int VTFakeStation::coverRequestCount() const {
    std::lock_guard lock(mutex_);
    return coverRequests_;
}

QString VTFakeStation::audioUrl(const QString& sid) const {
    return server_.baseUrl() + QStringLiteral("/audio/%1.mp3").arg(sid);
}

// Keeps the time of the first arrival of each kind: playlist requests at 120 and 300 ms leave 120.
// The audio count rises with every audio request.
void VTFakeStation::noteArrival(bool audio) {
    std::lock_guard lock(mutex_);
    qint64& first = audio ? firstAudioMs_ : firstPlaylistMs_;
    if (first < 0)
        first = origin_.elapsed();
    if (audio)
        ++audioRequests_;
}

qint64 VTFakeStation::firstPlaylistMs() const {
    std::lock_guard lock(mutex_);
    return firstPlaylistMs_;
}

qint64 VTFakeStation::firstAudioMs() const {
    std::lock_guard lock(mutex_);
    return firstAudioMs_;
}

int VTFakeStation::audioRequestCount() const {
    std::lock_guard lock(mutex_);
    return audioRequests_;
}
