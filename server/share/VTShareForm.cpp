/*
 * Turns the plain text of a share form into a checked VTShareRecord, or into nothing plus a short
 * reason. parse() splits the text at "&" and "=", decodes names and values, checks each text as it
 * comes and then applies the rules of the single fields. The helpers keep no state between calls.
 * isSidHex() and percentDecode() also serve the HTTP side, which holds the outer query to the same
 * rules.
 */
#include "VTShareForm.h"

#include <array>
#include <cstdint>

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Returns false only so that it can stand in a comma expression: the reason is stored, the false
// is dropped and std::nullopt is returned. A null `why` is allowed.
bool fail(std::string* why, const char* reason) {
    if (why)
        *why = reason;
    return false;
}

// The cast matters where char is signed: byte 0xc3 would be -61, below 0x20, and non-ASCII text
// would be refused.
bool hasControl(std::string_view text) {
    for (const char c : text)
        if (uint8_t(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool isWebAddress(std::string_view url) {
    if (url.empty())
        return true;
    const bool scheme = url.starts_with("http://") || url.starts_with("https://");
    if (!scheme)
        return false;
    for (const char c : url)
        if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '`')
            return false;
    return true;
}

bool isAlnum(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}
} // namespace

// The lead byte gives the length and the first bits, and each continuation byte adds six: e2 82 ac
// goes 0x2, 0x82, 0x20ac. Leads c0 and c1 could only begin overlong forms and are refused at once,
// so the later range check needs no case for two bytes.
bool VTShareForm::isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = uint8_t(s[i]);
        std::size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before the loop can read past it.
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = uint8_t(s[i + k]);
            if ((cc & 0xc0) != 0x80)
                return false;
            cp = cp << 6 | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

// Sixteen digits are 64 bits, so an accepted sid fits an unsigned 64-bit number. "0" passes and
// "01" does not: with one spelling per number, sids can be compared as text.
bool VTShareForm::isSidHex(std::string_view s) {
    if (s.empty() || s.size() > 16 || (s.size() > 1 && s[0] == '0'))
        return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<std::string> VTShareForm::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "%41" has 2 < 3 and gives 4 << 4 | 1 = 0x41, while "%4" has 2 >=
        // 2 and is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi << 4 | lo);
        i += 2;
    }
    return out;
}

std::optional<VTShareRecord> VTShareForm::parse(std::string_view form, std::string* why) {
    if (form.empty() || form.size() > kMaxFormBytes)
        return fail(why, "form size"), std::nullopt;
    // Only the characters a URL-encoded form is made of may appear: anything else means the
    // plain text is not a form (a wrong key, a tampered ciphertext).
    for (const char c : form) {
        const auto u = uint8_t(c);
        if (u <= 0x20 || u >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}' || c == '#' || c == '[' || c == ']')
            return fail(why, "not a form"), std::nullopt;
    }
    // The order is that of VTShareRecord's fields, because the record is built from `values` by
    // position.
    static constexpr std::array<std::string_view, 7> kKeys = {"t", "a", "r", "s", "ss", "i", "al"};
    std::array<std::optional<std::string>, 7> values;
    std::size_t at = 0;
    // An "&" at the end leaves `at` equal to the size, so one more, empty pair is read and
    // refused: "t=x&" does not pass.
    while (at <= form.size()) {
        std::size_t end = form.find('&', at);
        if (end == std::string_view::npos)
            end = form.size();
        const std::string_view pair = form.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            return fail(why, "pair without value"), std::nullopt;
        const auto key = percentDecode(pair.substr(0, eq));
        const auto value = percentDecode(pair.substr(eq + 1));
        if (!key || !value)
            return fail(why, "bad escape"), std::nullopt;
        // Skipped ahead of the duplicate and text checks, so "im" may repeat, but its escapes must
        // still decode.
        if (*key == "im")
            continue;
        std::size_t k = 0;
        while (k < kKeys.size() && kKeys[k] != *key)
            ++k;
        if (k == kKeys.size())
            return fail(why, "unknown key"), std::nullopt;
        if (values[k])
            return fail(why, "duplicate key"), std::nullopt;
        // Works on the decoded bytes: "%0A" passes the character check on the raw form and is
        // caught only here.
        if (!isValidUtf8(*value) || hasControl(*value))
            return fail(why, "bad text"), std::nullopt;
        values[k] = *value;
        if (end == form.size())
            break;
    }
    // "i=" counts as present with an empty value; only a key that never appeared fails.
    for (const auto& v : values)
        if (!v)
            return fail(why, "missing key"), std::nullopt;
    VTShareRecord r{*values[0], *values[1], *values[2], *values[3], *values[4], *values[5], *values[6]};
    if (r.title.size() > kMaxTextBytes || r.album.size() > kMaxTextBytes || r.artist.size() > kMaxTextBytes)
        return fail(why, "text too long"), std::nullopt;
    if (!isSidHex(r.sidHex))
        return fail(why, "bad sid"), std::nullopt;
    if (r.ssid.size() > 16 || !isAlnum(r.ssid))
        return fail(why, "bad ssid"), std::nullopt;
    if (r.cover.size() > kMaxUrlBytes || r.albumPage.size() > kMaxUrlBytes || !isWebAddress(r.cover) ||
        !isWebAddress(r.albumPage))
        return fail(why, "bad address"), std::nullopt;
    return r;
}
