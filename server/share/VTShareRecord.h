#pragma once
// One shared song, as checked from the client's sealed form and as stored.

#include <string>

struct VTShareRecord {
    std::string title;     // "t"
    std::string album;     // "a"
    std::string artist;    // "r"
    std::string sidHex;    // "s": the song id in lower-case hexadecimal
    std::string ssid;      // "ss"
    std::string cover;     // "i": http(s) address of the large cover, or empty
    std::string albumPage; // "al": http(s) address of the album page, or empty
};
