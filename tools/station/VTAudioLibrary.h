#pragma once
// The audio files of the station's songs, made once and kept in memory.
//
// Each song is synthesized (VTSongSynth), written as a WAV file and encoded to constant-bit-rate
// MP3 at 64, 128 and 192 kbps with GStreamer's lamemp3enc, in-process, several songs at a time.
// The MP3 files are cached in a folder under names derived from the song's synthesis parameters
// and the encoder settings, so an unchanged song is never made twice. Without lamemp3enc the
// songs are served as WAV at every bit rate.

#include "VTStationCatalog.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class VTAudioLibrary {
public:
    struct Options {
        std::string cacheDir; // empty: a temporary folder, removed once the files are loaded
        bool forceWav = false;
        int threads = 0; // 0: one per processor
    };

    struct Stats {
        int songs = 0;
        int made = 0;      // synthesized and encoded in this run
        int fromCache = 0; // found in the cache
        double seconds = 0;
        bool mp3 = true;
        std::string note; // why the station fell back to WAV, if it did
    };

    static constexpr int kBitRates[3] = {64, 128, 192};

    bool prepare(const std::vector<VTStationSong>& songs, const Options& options, std::string* error);

    // The file of `sid` at the bit rate closest to `kbps` from below (64 for anything under 128);
    // null for an unknown song.
    std::shared_ptr<const std::string> file(const std::string& sid, int kbps) const;
    // The bit rate that file() serves for `kbps`.
    static int servedBitRate(int kbps);

    bool isMp3() const { return stats_.mp3; }
    std::string contentType() const { return stats_.mp3 ? "audio/mpeg" : "audio/wav"; }
    std::string extension() const { return stats_.mp3 ? "mp3" : "wav"; }
    const Stats& stats() const { return stats_; }

private:
    bool prepareWith(const std::vector<VTStationSong>& songs, const std::string& dir, bool mp3, int threads,
                     std::string* error);

    std::map<std::string, std::map<int, std::shared_ptr<const std::string>>> files_;
    Stats stats_;
};
