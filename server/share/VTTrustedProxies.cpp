/*
 * Decides which address a connection is counted under when it may have come through a reverse
 * proxy. Addresses are reduced to 16 bytes, with IPv4 held in its IPv6-mapped form, so one prefix
 * comparison serves both families. parse() fills the network list that isTrusted() searches, and
 * clientOf() calls isTrusted() on the peer first and then on the forwarded hops from right to
 * left. rateKey() uses the same byte form but not the list, so it works before parse() has run.
 */
#include "VTTrustedProxies.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace {
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool isMapped(const std::array<uint8_t, 16>& a) {
    static constexpr uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.data(), prefix, 12) == 0;
}
} // namespace

// Yields 16 bytes in network order, or nothing for text that is not a numeric address; host names
// are not resolved.
std::optional<std::array<uint8_t, 16>> VTTrustedProxies::parseAddress(std::string_view text) {
    text = trim(text);
    // "[v6]" and "[v6]:port" as some proxies write them.
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "[::1]:443" the bracket closes at 4, so three characters from 1 are kept: "::1".
        // What follows the bracket is ignored.
        text = text.substr(1, close - 1);
    }
    // 45 characters is the longest textual IPv6 address, the form with an embedded IPv4 tail.
    if (text.empty() || text.size() > 45)
        return std::nullopt;
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    std::array<uint8_t, 16> out{};
    in_addr v4{};
    if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        out[10] = out[11] = 0xff;
        std::memcpy(out.data() + 12, &v4, 4);
        return out;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::memcpy(out.data(), &v6, 16);
        return out;
    }
    return std::nullopt;
}

bool VTTrustedProxies::parse(const std::vector<std::string>& entries, std::string* error) {
    // Collected locally and moved into networks_ only at the end, so a bad entry leaves the
    // previous list in force.
    std::vector<Network> networks;
    for (const std::string& entry : entries) {
        std::string_view text = trim(entry);
        // -1 means no slash was given and -2 a malformed length. -2 sticks through the digit loop,
        // and the three-digit limit keeps the number from overflowing.
        int prefix = -1;
        if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
            const std::string_view bits = text.substr(slash + 1);
            prefix = 0;
            if (bits.empty() || bits.size() > 3)
                prefix = -2;
            for (const char c : bits)
                prefix = (prefix >= 0 && c >= '0' && c <= '9') ? prefix * 10 + (c - '0') : -2;
            text = text.substr(0, slash);
        }
        const auto address = parseAddress(text);
        const bool v4 = text.find(':') == std::string_view::npos;
        if (prefix == -1)
            prefix = v4 ? 32 : 128;
        if (!address || prefix < 0 || prefix > (v4 ? 32 : 128)) {
            *error = "config: \"trustedProxies\" entry \"" + entry + "\" is not an address or a network";
            return false;
        }
        networks.push_back(Network{*address, v4 ? prefix + 96 : prefix});
    }
    networks_ = std::move(networks);
    return true;
}

bool VTTrustedProxies::isTrusted(std::string_view address) const {
    const auto a = parseAddress(address);
    if (!a)
        return false;
    for (const Network& n : networks_) {
        const int whole = n.prefix / 8, rest = n.prefix % 8;
        if (std::memcmp(a->data(), n.bytes.data(), std::size_t(whole)) != 0)
            continue;
        if (rest == 0 ||
            ((a->at(std::size_t(whole)) ^ n.bytes[std::size_t(whole)]) & (0xff << (8 - rest))) == 0)
            return true;
    }
    return false;
}

std::string VTTrustedProxies::clientOf(const std::string& peer, std::string_view forwardedFor) const {
    if (networks_.empty() || !isTrusted(peer))
        return peer;
    // Starts as the peer, so an empty header or an unreadable last hop yields the peer. If every
    // hop is trusted, the leftmost one is returned.
    std::string client = peer;
    std::size_t end = forwardedFor.size();
    while (end > 0) {
        const std::size_t comma = forwardedFor.rfind(',', end - 1);
        const std::size_t start = comma == std::string_view::npos ? 0 : comma + 1;
        const std::string_view hop = trim(forwardedFor.substr(start, end - start));
        end = comma == std::string_view::npos ? 0 : comma;
        if (!parseAddress(hop))
            break;
        client = std::string(hop);
        if (!isTrusted(hop))
            break;
    }
    return client;
}

std::string VTTrustedProxies::rateKey(std::string_view address) {
    const auto a = parseAddress(address);
    // Text that does not parse still gets a key, cut to 64 characters to bound its size.
    if (!a)
        return std::string(address.substr(0, 64));
    char text[64];
    if (isMapped(*a)) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", (*a)[12], (*a)[13], (*a)[14], (*a)[15]);
        return text;
    }
    // Keeps the first 8 bytes in fixed-width hex, so different spellings of one network give one
    // key: 2001:db8:1:2::5 becomes "2001:0db8:0001:0002::/64".
    std::snprintf(text, sizeof text, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", (*a)[0], (*a)[1], (*a)[2],
                  (*a)[3], (*a)[4], (*a)[5], (*a)[6], (*a)[7]);
    return text;
}
