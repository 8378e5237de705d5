#pragma once
// Who the client is when the connection comes through a reverse proxy.
//
// The proxies are listed by address or network ("10.0.0.2", "fd00::/8", "127.0.0.1/32"). A
// connection from one of them is attributed to the address its X-Forwarded-For names: the list is
// read from the right (the hop the proxy added last), skipping the trusted hops; the first
// untrusted address is the client. A connection from anywhere else is its own client, whatever
// X-Forwarded-For it sends. A malformed entry ends the walk at the last trusted hop.
//
// rateKey() is what limits and quotas count by: an IPv4 address as it is, an IPv6 address by its
// /64 network (one site's whole allocation, so rotating the low bits does not earn new buckets),
// an IPv4-mapped IPv6 address as the IPv4 address.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VTTrustedProxies {
public:
    VTTrustedProxies() = default;
    // False with the offending entry in `error` when an entry is neither an address nor a network.
    bool parse(const std::vector<std::string>& entries, std::string* error);

    bool isTrusted(std::string_view address) const;
    bool empty() const { return networks_.empty(); }
    // The client's address for a connection from `peer` carrying `forwardedFor`.
    std::string clientOf(const std::string& peer, std::string_view forwardedFor) const;

    static std::string rateKey(std::string_view address);

private:
    struct Network {
        std::array<uint8_t, 16> bytes{}; // IPv4 as IPv4-mapped IPv6
        int prefix = 128;
    };
    static std::optional<std::array<uint8_t, 16>> parseAddress(std::string_view text);
    std::vector<Network> networks_;
};
