#pragma once
// Pictures the station serves: album covers, account pictures and captchas, drawn on request.
//
// Everything is drawn with shapes only (no fonts, which a bare machine may lack); the captcha's
// letters come from a built-in 5x7 pixel font. The same arguments always give the same picture.

#include <string>

class VTStationArtwork {
public:
    // A square album cover of `size` pixels, JPEG (PNG where JPEG cannot be written).
    static std::string cover(const std::string& aid, int hue, bool soundtrack, int size,
                             std::string* contentType);
    // A square account picture.
    static std::string avatar(const std::string& userId, int size, std::string* contentType);
    // A 250 x 40 PNG of the capital letters of `word`, with some noise.
    static std::string captcha(const std::string& word, unsigned seed);
    // The letters a captcha may use: capitals without I and O, easy to tell apart.
    static const char* captchaAlphabet();
};
