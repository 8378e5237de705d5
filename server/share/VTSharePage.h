#pragma once
// The page behind a short link: song, artist, album, cover, the album page at the service and
// the link that plays the song in Vantle. Every value is HTML-escaped; addresses appear only when
// they are http(s) (the form reader makes sure).

#include "VTShareRecord.h"

#include <string>
#include <string_view>

class VTSharePage {
public:
    static std::string render(const VTShareRecord& record);
    static std::string notFound();
    // & < > " ' as character references.
    static std::string escape(std::string_view text);
    // "vantle://song?key=<sid>g<ssid>" with the sid in decimal, as the client's links name songs.
    static std::string vantleLink(const VTShareRecord& record);
};
