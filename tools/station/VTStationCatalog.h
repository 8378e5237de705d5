#pragma once
// What the demo station plays: albums, songs, musicians and channels, all made up.
//
// Identifiers look like the service's: sid and aid are decimal texts, ssid four hexadecimal
// characters, musician ids decimal texts. The catalogue is fixed; only song lengths change with
// the song-seconds option (tests use short songs).

#include "VTSongSynth.h"

#include <string>
#include <vector>

struct VTStationAlbum {
    std::string aid;
    std::string title;
    std::string artist;
    std::string musicianId;
    std::string pubdate;
    std::string publisher;
    std::string version; // "专辑", "EP", "原声"
    std::string media;
    std::string ean;
    std::string summary;
    std::vector<std::string> tracks; // the whole track list, of which some songs play here
    double rating = 8.0;             // out of 10, as the music data host rates albums
    int raters = 100;
    bool soundtrack = false;
    int hue = 0; // the cover's colour, 0..359
};

struct VTStationSong {
    std::string sid;
    std::string ssid;
    std::string title;
    std::string artist;
    std::string aid; // empty for advertisements
    int seconds = 30;
    double ratingAvg = 4.0;     // out of 5, as playlist entries rate songs
    bool lengthAsText = false;  // the service sends "length" sometimes as text, sometimes as a number
    bool advertisement = false; // subtype "T"
    std::vector<int> channels;  // the channels whose lists hold this song
    VTSongSynth::Params synth;
};

struct VTStationChannel {
    int id = 0;
    std::string name;   // Chinese catalogue name
    std::string nameEn; // English catalogue name
    bool loginOnly = false;
};

class VTStationCatalog {
public:
    // The demo catalogue; `songSeconds` > 0 gives every song that length.
    static VTStationCatalog demo(int songSeconds);

    const std::vector<VTStationSong>& songs() const { return songs_; } // advertisements included
    const std::vector<VTStationAlbum>& albums() const { return albums_; }
    const std::vector<VTStationChannel>& channels() const { return channels_; }

    const VTStationSong* song(const std::string& sid) const;
    const VTStationAlbum* album(const std::string& aid) const;
    const VTStationChannel* channel(int id) const;

    // Songs (no advertisements) in catalogue order.
    std::vector<const VTStationSong*> songsOfChannel(int channel) const;
    std::vector<const VTStationSong*> songsOfAlbum(const std::string& aid) const;
    std::vector<const VTStationSong*> songsOfMusician(const std::string& musicianId) const;
    std::vector<const VTStationSong*> allSongs() const;
    std::vector<const VTStationSong*> advertisements() const;

private:
    std::vector<VTStationAlbum> albums_;
    std::vector<VTStationSong> songs_;
    std::vector<VTStationChannel> channels_;
};
