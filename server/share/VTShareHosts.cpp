/*
 * Reduces an address to a lower-case "host" or "host:port" and compares it with the configured
 * lists. configure() puts the allowed entries through the same checks that hostOf() applies to
 * addresses, so both sides have the same form and plain string comparison is enough.
 */
#include "VTShareHosts.h"

namespace {
// Changes ASCII letters only, whatever the locale; other bytes stay and fail isHostName() later.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Expects lower-case input, since capitals are refused.
bool isHostName(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' || host.front() == '-')
        return false;
    for (const char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return host.find("..") == std::string_view::npos;
}
} // namespace

std::string VTShareHosts::hostOf(std::string_view url) {
    std::size_t at;
    if (url.size() > 7 && lower(url.substr(0, 7)) == "http://")
        at = 7;
    else if (url.size() > 8 && lower(url.substr(0, 8)) == "https://")
        at = 8;
    else
        return {};
    std::size_t end = url.find_first_of("/?#", at);
    if (end == std::string_view::npos)
        end = url.size();
    std::string authority = lower(url.substr(at, end - at));
    // A user part or an IPv6 literal shows up as characters a host name has not; a port is kept
    // ("host:port"), so it matches only an allowed entry that names the same port.
    const std::size_t colon = authority.find(':');
    const std::string host = authority.substr(0, colon);
    if (!isHostName(host))
        return {};
    // In "user:pw@host" the part after the colon is "pw@host", which fails the digit test.
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return {};
    }
    return authority;
}

bool VTShareHosts::configure(const std::string& site, const std::vector<std::string>& imageHosts,
                             std::string* error) {
    std::vector<std::string> siteHosts, images;
    if (!site.empty()) {
        const std::string host = hostOf(site);
        if (host.empty()) {
            *error = "config: \"site\" must be an http or https address without a user part";
            return false;
        }
        siteHosts.push_back(host);
    }
    for (const std::string& entry : imageHosts) {
        const std::string host = lower(entry);
        const bool wildcard = host.starts_with("*.");
        const std::string_view name = std::string_view(host).substr(wildcard ? 2 : 0);
        // A plain entry must come through hostOf() unchanged, which refuses paths and schemes but
        // permits a port. A wildcard takes no port. Both need a dot in the name, so "localhost"
        // and "*.org" are refused.
        if ((wildcard ? !isHostName(name) : hostOf("http://" + host) != host) ||
            name.find('.') == std::string_view::npos) {
            *error = "config: \"imageHosts\" entry \"" + entry + "\" is not a host name";
            return false;
        }
        images.push_back(host);
    }
    // Assigned only after all entries have passed, so a failed call leaves the previous lists in
    // force.
    siteHosts_ = std::move(siteHosts);
    imageHosts_ = std::move(images);
    return true;
}

bool VTShareHosts::matches(const std::string& host, const std::vector<std::string>& allowed) {
    if (host.empty())
        return false;
    for (const std::string& a : allowed) {
        if (a.starts_with("*.")) {
            // Keeping the dot lets "*.example.org" match "a.example.org" but not "badexample.org".
            // A host with a port ends differently and does not match.
            const std::string_view suffix = std::string_view(a).substr(1); // ".example.org"
            if (host.size() > suffix.size() && host.ends_with(suffix))
                return true;
        } else if (host == a) {
            return true;
        }
    }
    return false;
}

bool VTShareHosts::allowsAlbumPage(std::string_view url) const {
    return url.empty() || matches(hostOf(url), siteHosts_);
}

bool VTShareHosts::allowsCover(std::string_view url) const {
    return url.empty() || matches(hostOf(url), imageHosts_);
}
