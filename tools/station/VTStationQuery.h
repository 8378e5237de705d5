#pragma once
// Reading the parts of a request as the client sends them.
//
// The client's query form leaves "=", "&", "+", ":" and "/" inside values unescaped where its
// encoder allows (for example a base64 share key, or the special-playlist context
// "context=channel:0|musician_id:7"), so a query is split at "&", each pair at its first "=" only,
// and "+" stays a plus sign. Percent escapes are decoded as UTF-8 bytes.

#include <string>
#include <utility>
#include <vector>

class VTStationQuery {
public:
    VTStationQuery() = default;
    // `raw` without the leading "?".
    static VTStationQuery parse(const std::string& raw);
    // The query part of a request target ("/path?query"), or the empty text.
    static std::string rawQueryOf(const std::string& target);

    bool has(const std::string& key) const;
    // The first value of `key`, or `fallback` when absent.
    std::string value(const std::string& key, const std::string& fallback = {}) const;
    const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

    static std::string percentDecode(const std::string& text);
    // A value of an HTML form body (application/x-www-form-urlencoded): "+" is a space.
    static std::string formDecode(const std::string& text);
    // The value of one cookie of a Cookie header field; `found` tells an empty value from none.
    static std::string cookie(const std::string& header, const std::string& name, bool* found = nullptr);

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};
