/*
 * Builds the fixed demo catalogue in memory and answers look-ups on it by scanning its lists.
 * demo() fills channels and albums first, then turns each row of a song table into a full song,
 * taking the artist from the album, and last adds one advertisement. The look-ups return pointers
 * into the catalogue's own vectors, so the pointers are good only while that catalogue lives and
 * its lists stay unchanged. Songs reach their musician only through their album.
 */
#include "VTStationCatalog.h"

#include <algorithm>

namespace {
using Style = VTSongSynth::Style;

// One row of the song table: the fields that differ from song to song. Artist, length form and
// synth seed are not held here because demo() works them out.
struct SongSeed {
    const char* sid;
    const char* ssid;
    const char* title;
    const char* aid;
    int seconds;
    double rating;
    Style style;
    int root;
    bool minor;
    double bpm;
    std::vector<int> progression;
    std::vector<int> channels;
};
} // namespace

VTStationCatalog VTStationCatalog::demo(int songSeconds) {
    VTStationCatalog c;
    // Rows fill VTStationChannel by position. The two private channels are marked as login only,
    // and no song row names them, because songsOfChannel() treats their ids 0 and -3 as covering
    // all songs.
    c.channels_ = {
        {1, "华语MHz", "Chinese", false},
        {2, "欧美MHz", "Western", false},
        {3, "七零MHz", "The 70s", false},
        {10, "原声MHz", "Soundtracks", false},
        {1000001, "咖啡馆 Lo-Fi", "Cafe Lo-Fi", false},
        {1000002, "夜读 Ambient", "Night Reading", false},
        {0, "私人MHz", "Private", true},
        {-3, "红心MHz", "Liked", true},
    };

    // Rows fill VTStationAlbum by position, and its first ten fields are all strings, so the
    // compiler would not notice two swapped ones. A field added to the middle of the struct needs
    // a value in each row.
    c.albums_ = {
        {"1403307",
         "夏夜晚风",
         "林晓屿",
         "104215",
         "2013-07-12",
         "海风唱片",
         "专辑",
         "CD",
         "6901234500011",
         "林晓屿的第二张录音室专辑，在海边的小屋里录完。木吉他、合成器和夏天的晚风，讲的都是慢下来的事。",
         {"序：潮汐", "月光下的海", "晚风", "灯塔", "夏天的尾巴", "回家的路"},
         8.4,
         2315,
         false,
         205},
        {"1417342",
         "城市微光",
         "陈默与回声乐队",
         "104377",
         "2014-11-03",
         "回声音乐",
         "专辑",
         "CD",
         "6901234500028",
         "四个人，一间排练室，一座不睡的城市。末班车、霓虹和雨，是这张专辑的全部布景。",
         {"地铁末班车", "霓虹雨", "天台", "失眠的人", "微光"},
         7.9,
         1288,
         false,
         285},
        {"2031857",
         "Paper Lanterns",
         "The Quiet Harbour",
         "200981",
         "2012-04-20",
         "Lighthouse Records",
         "专辑",
         "Digital",
         "0724381234563",
         "A small folk band from a northern port town. Fingerpicked guitars, a harmonium and long winter "
         "evenings.",
         {"Northern Lights", "Slow Tide", "Paper Lanterns", "Harbour Song", "The Last Ferry",
          "Home Before Dark"},
         8.7,
         964,
         false,
         40},
        {"2047731",
         "Amber Hour",
         "Maya Ellison",
         "201544",
         "2015-09-18",
         "Brightside Music",
         "专辑",
         "CD",
         "0886445123457",
         "Maya Ellison's debut: warm keys, soft drums and songs written on long drives at sunset.",
         {"Slow Sunday", "Drive Home Slowly", "Amber Hour", "Paper Boats", "Late Summer"},
         7.6,
         3410,
         false,
         35},
        {"3120045",
         "旧时光 1979",
         "白玫瑰合唱团",
         "300212",
         "1979-05-01",
         "春潮唱片",
         "专辑",
         "黑胶",
         "6901234500035",
         "重新整理的一九七九年录音。一台手风琴、一把吉他和一整个合唱团，唱邮差、自行车和旧时光。",
         {"邮差的自行车", "旧时光", "小城的雨", "春天的信"},
         8.9,
         512,
         false,
         25},
        {"5002210",
         "Rainy Café Tapes",
         "Koji & the Kettles",
         "400733",
         "2018-02-14",
         "Tea Leaf Tapes",
         "EP",
         "Cassette",
         "0190295123452",
         "Beats recorded on a four-track in a café on rainy afternoons. Vinyl crackle included.",
         {"Rain on the Window", "Matcha Latte", "Umbrella Stand", "Last Order"},
         8.1,
         2876,
         false,
         160},
        {"6100371",
         "远山 电影原声",
         "顾言",
         "500118",
         "2016-10-28",
         "光影音乐",
         "原声",
         "Digital",
         "6901234500042",
         "电影《远山》的原声音乐。作曲顾言用长音、钟声和极少的旋律，写群山之间的一段旅程。",
         {"远山 (主题曲)", "夜行列车", "雾中的村庄", "远山 (钢琴版)"},
         9.1,
         4021,
         true,
         190},
    };

    // Each aid here must match an album above, and each title also stands word for word in that
    // album's track list. A row put in the middle shifts the seeds of the rows below it, which
    // changes their synth seed and length form.
    const std::vector<SongSeed> seeds = {
        {"1840231",
         "7a3f",
         "月光下的海",
         "1403307",
         38,
         4.5,
         Style::Dreamy,
         60,
         false,
         76,
         {0, 5, 3, 4},
         {1, 1000002}},
        {"1840232", "c91e", "晚风", "1403307", 32, 4.3, Style::Ballad, 62, false, 70, {0, 4, 5, 3}, {1}},
        {"2019457", "b2d4", "地铁末班车", "1417342", 30, 4.1, Style::Pop, 57, true, 100, {0, 5, 2, 6}, {1}},
        {"2019458",
         "58ea",
         "霓虹雨",
         "1417342",
         30,
         4.2,
         Style::LoFi,
         63,
         false,
         82,
         {1, 4, 0, 5},
         {1, 1000001}},
        {"3301120",
         "e4c0",
         "Northern Lights",
         "2031857",
         36,
         4.6,
         Style::Dreamy,
         59,
         true,
         72,
         {0, 5, 3, 6},
         {2, 10, 1000002}},
        {"3301121",
         "19bd",
         "Slow Tide",
         "2031857",
         28,
         4.4,
         Style::Folk,
         55,
         false,
         96,
         {0, 3, 0, 4},
         {2, 3}},
        {"3357002",
         "a7f1",
         "Slow Sunday",
         "2047731",
         30,
         4.0,
         Style::Pop,
         60,
         false,
         104,
         {0, 4, 5, 3},
         {2, 1000001}},
        {"3357003",
         "0c3b",
         "Drive Home Slowly",
         "2047731",
         34,
         4.2,
         Style::Ballad,
         58,
         false,
         68,
         {5, 3, 0, 4},
         {2}},
        {"4410087",
         "3d9a",
         "邮差的自行车",
         "3120045",
         26,
         4.7,
         Style::Folk,
         62,
         false,
         100,
         {0, 4, 0, 3},
         {1, 3}},
        {"4410088", "f25c", "旧时光", "3120045", 30, 4.5, Style::Ballad, 57, false, 66, {0, 5, 1, 4}, {1, 3}},
        {"5520311",
         "6be7",
         "Rain on the Window",
         "5002210",
         28,
         4.3,
         Style::LoFi,
         62,
         true,
         80,
         {0, 5, 3, 4},
         {2, 1000001}},
        {"5520312",
         "d08a",
         "Matcha Latte",
         "5002210",
         24,
         4.1,
         Style::LoFi,
         65,
         false,
         86,
         {1, 4, 0, 3},
         {1000001}},
        {"6630004",
         "4ac2",
         "远山 (主题曲)",
         "6100371",
         40,
         4.8,
         Style::Ambient,
         55,
         false,
         60,
         {0, 3, 5, 4},
         {1, 10, 1000002}},
        {"6630005",
         "9f13",
         "夜行列车",
         "6100371",
         26,
         4.4,
         Style::Dreamy,
         57,
         true,
         84,
         {0, 6, 5, 6},
         {10, 1000002}},
    };

    std::uint32_t seed = 11;
    for (const SongSeed& s : seeds) {
        VTStationSong song;
        song.sid = s.sid;
        song.ssid = s.ssid;
        song.title = s.title;
        song.aid = s.aid;
        // Needs albums_ filled and each row's aid present in it, because album() returns null for
        // an unknown id and the result is used directly.
        song.artist = c.album(s.aid)->artist;
        song.seconds = songSeconds > 0 ? songSeconds : s.seconds;
        song.ratingAvg = s.rating;
        // Alternates along the table so that both forms occur: seed 11 gives a number, 12 a text.
        // It must be read before seed++ below moves on.
        song.lengthAsText = (seed % 2) == 0;
        song.channels = s.channels;
        song.synth.style = s.style;
        song.synth.rootMidi = s.root;
        song.synth.minor = s.minor;
        song.synth.bpm = s.bpm;
        song.synth.progression = s.progression;
        song.synth.seed = seed++;
        // Copies the length chosen above, so the synth parameters and the listed length agree even
        // when songSeconds overrides the table.
        song.synth.seconds = song.seconds;
        c.songs_.push_back(song);
    }

    // One advertisement: a short jingle of the station itself.
    VTStationSong ad;
    // It gets no aid and no channels, so it belongs to no album, and the advertisement flag keeps
    // it out of the song lists; song() still finds it by sid.
    ad.sid = "9000001";
    ad.ssid = "ad01";
    ad.title = "Vantle 演示电台";
    ad.artist = "Vantle";
    ad.seconds = songSeconds > 0 ? songSeconds : 8;
    ad.advertisement = true;
    ad.synth.style = Style::Pop;
    ad.synth.rootMidi = 64;
    ad.synth.bpm = 120;
    ad.synth.progression = {0, 4, 3, 4};
    ad.synth.seed = 99;
    ad.synth.seconds = ad.seconds;
    c.songs_.push_back(ad);
    return c;
}

// Searches advertisements as well. An unknown sid gives null, and if an id occurred twice the
// first entry would win.
const VTStationSong* VTStationCatalog::song(const std::string& sid) const {
    for (const auto& s : songs_)
        if (s.sid == sid)
            return &s;
    return nullptr;
}

const VTStationAlbum* VTStationCatalog::album(const std::string& aid) const {
    for (const auto& a : albums_)
        if (a.aid == aid)
            return &a;
    return nullptr;
}

const VTStationChannel* VTStationCatalog::channel(int id) const {
    for (const auto& ch : channels_)
        if (ch.id == id)
            return &ch;
    return nullptr;
}

// Keeps catalogue order. An unknown channel gives an empty list, the same as a channel without
// songs. In the demo, channel 3 gives three songs: Slow Tide, 邮差的自行车 and 旧时光.
std::vector<const VTStationSong*> VTStationCatalog::songsOfChannel(int channel) const {
    std::vector<const VTStationSong*> out;
    for (const auto& s : songs_) {
        if (s.advertisement)
            continue;
        // The private channels draw on everything; the listener's likes decide the rest.
        if (channel == 0 || channel == -3 ||
            std::find(s.channels.begin(), s.channels.end(), channel) != s.channels.end())
            out.push_back(&s);
    }
    return out;
}

// The advertisement test matters for an empty aid, which would otherwise match the advertisement.
std::vector<const VTStationSong*> VTStationCatalog::songsOfAlbum(const std::string& aid) const {
    std::vector<const VTStationSong*> out;
    for (const auto& s : songs_)
        if (!s.advertisement && s.aid == aid)
            out.push_back(&s);
    return out;
}

// Songs carry no musician id, so each song's album is looked up first; a song whose album is not
// found is left out. In the demo, 104215 gives the two songs of album 1403307.
std::vector<const VTStationSong*> VTStationCatalog::songsOfMusician(const std::string& musicianId) const {
    std::vector<const VTStationSong*> out;
    for (const auto& s : songs_) {
        if (s.advertisement)
            continue;
        const VTStationAlbum* a = album(s.aid);
        if (a && a->musicianId == musicianId)
            out.push_back(&s);
    }
    return out;
}

// Rests on channel 0 taking every song that is not an advertisement, so a change to that case in
// songsOfChannel() changes this list too.
std::vector<const VTStationSong*> VTStationCatalog::allSongs() const {
    return songsOfChannel(0);
}

// The counterpart of allSongs(): together the two lists hold each entry of songs_ exactly once.
std::vector<const VTStationSong*> VTStationCatalog::advertisements() const {
    std::vector<const VTStationSong*> out;
    for (const auto& s : songs_)
        if (s.advertisement)
            out.push_back(&s);
    return out;
}
