#pragma once
// A VTTestServer scripted as the whole radio service and the program's own servers, for runs of
// the real executable: playlists of songs whose audio (MP3 tones) and covers it serves itself, a
// logged-out account, the channel catalogue and "no notice". Records when playlist and audio
// requests arrive, for start-up timing.

#include "VTTestServer.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

class VTFakeStation {
public:
    struct Song {
        QString sid;
        QString ssid;
        QString title;
        QString artist;
        QString album;
        double seconds = 30.0;
        int kbps = 64; // the audio's bit rate
    };

    // Songs answered to every new-playlist request ("type" n); other reports answer r 0 only.
    explicit VTFakeStation(const QList<Song>& songs);

    VTTestServer& server() { return server_; }
    QString baseUrl() const { return server_.baseUrl(); }

    // A configuration pointing every host at this server, with a share key that must never be
    // printed. Written into `folder`; returns its path.
    QString writeConfig(const QString& folder) const;
    static constexpr const char* kShareKey = "0123456789abcdef0123456789abcdef";

    QList<VTRecordedRequest> playlistRequests() const;
    // Waits for a playlist request matching the query value of `key` (and, when given, `sid`).
    bool waitForPlaylistRequest(const QString& type, const QString& sid, int timeoutMs,
                                VTRecordedRequest* found = nullptr) const;

    // Milliseconds from `origin` to the first playlist and the first audio request; -1 when none.
    void setOrigin(const QElapsedTimer& origin);
    qint64 firstPlaylistMs() const;
    qint64 firstAudioMs() const;
    int audioRequestCount() const;
    // Requests for any song's cover (the large picture) since the last setOrigin.
    int coverRequestCount() const;
    // The address of a song's audio, as its playlist entry gives it.
    QString audioUrl(const QString& sid) const;

    static QString playlistPath() { return QStringLiteral("/j/mine/playlist"); }

private:
    void noteArrival(bool audio);
    void noteCover();

    QList<Song> songs_;
    VTTestServer server_;
    mutable std::mutex mutex_;
    QElapsedTimer origin_;
    qint64 firstPlaylistMs_ = -1;
    qint64 firstAudioMs_ = -1;
    int audioRequests_ = 0;
    int coverRequests_ = 0;
};
