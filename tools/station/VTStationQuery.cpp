/*
 * Splits what a client sends (query string, form body, Cookie header) into names and values. A
 * request target goes through rawQueryOf to parse, which cuts the text first and decodes each
 * piece afterwards; has and value then scan the pairs in arrival order. Nothing here reports a
 * syntax error: a malformed piece is kept as it came or yields empty text.
 */
#include "VTStationQuery.h"

namespace {
// -1 marks a character that is no hex digit, which percentDecode must tell apart from the digit 0.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}
} // namespace

VTStationQuery VTStationQuery::parse(const std::string& raw) {
    VTStationQuery q;
    std::size_t pos = 0;
    // The last part has no "&" after it, so amp becomes the size and pos ends one past it, which
    // stops the loop. Empty parts, as in "a=1&&b=2", are dropped.
    while (pos <= raw.size()) {
        std::size_t amp = raw.find('&', pos);
        if (amp == std::string::npos)
            amp = raw.size();
        const std::string part = raw.substr(pos, amp - pos);
        if (!part.empty()) {
            // Decoding after the split keeps an escaped separator inside its value: "a=1%3D2"
            // gives "a" and "1=2".
            const std::size_t eq = part.find('=');
            if (eq == std::string::npos)
                q.pairs_.emplace_back(percentDecode(part), std::string());
            else
                q.pairs_.emplace_back(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return q;
}

std::string VTStationQuery::rawQueryOf(const std::string& target) {
    const std::size_t q = target.find('?');
    if (q == std::string::npos)
        return {};
    std::string raw = target.substr(q + 1);
    const std::size_t hash = raw.find('#');
    if (hash != std::string::npos)
        raw.resize(hash);
    return raw;
}

bool VTStationQuery::has(const std::string& key) const {
    for (const auto& p : pairs_)
        if (p.first == key)
            return true;
    return false;
}

std::string VTStationQuery::value(const std::string& key, const std::string& fallback) const {
    for (const auto& p : pairs_)
        if (p.first == key)
            return p.second;
    return fallback;
}

std::string VTStationQuery::formDecode(const std::string& text) {
    // Plus signs are replaced first so that an escaped one survives: "a+b%2Bc" becomes "a b+c".
    std::string spaced = text;
    for (char& c : spaced)
        if (c == '+')
            c = ' ';
    return percentDecode(spaced);
}

std::string VTStationQuery::percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A cut or non-hex escape such as "%4" or "%zz" is copied unchanged. "%41" gives 4 * 16 +
        // 1 = 65, the letter A.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string VTStationQuery::cookie(const std::string& header, const std::string& name, bool* found) {
    if (found)
        *found = false;
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t semi = header.find(';', pos);
        if (semi == std::string::npos)
            semi = header.size();
        const std::string part = trim(header.substr(pos, semi - pos));
        const std::size_t eq = part.find('=');
        if (eq != std::string::npos && trim(part.substr(0, eq)) == name) {
            std::string value = trim(part.substr(eq + 1));
            // The size test keeps a lone quote character from counting as both the opening and the
            // closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (found)
                *found = true;
            return value;
        }
        pos = semi + 1;
    }
    return {};
}
