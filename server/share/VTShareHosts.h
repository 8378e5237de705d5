#pragma once
// Where a share's addresses may point: the album page ("al") must be a page of the service's
// site, the cover ("i") an image on one of the service's image hosts. A sealed form proves
// nothing about its sender (every client holds the key), so without this anyone could publish a
// page on the share domain that links or loads from anywhere.
//
// An address passes when it is http or https, has no user part, and a host equal to an allowed
// one (compared without case). A port must be named by the allowed entry too ("127.0.0.1:8000");
// "*.example.org" allows every host below example.org on the default port, not example.org
// itself. Nothing configured allows only the empty address.

#include <string>
#include <string_view>
#include <vector>

class VTShareHosts {
public:
    // `site`: the service's address ("https://music.example.org"), or empty. False with a reason
    // when `site` or a host name is malformed.
    bool configure(const std::string& site, const std::vector<std::string>& imageHosts, std::string* error);

    bool allowsAlbumPage(std::string_view url) const;
    bool allowsCover(std::string_view url) const;

    // "host" or "host:port" of an http(s) address, in lower case; empty when the address is not
    // one this server would link to (user part, odd characters).
    static std::string hostOf(std::string_view url);

private:
    static bool matches(const std::string& host, const std::vector<std::string>& allowed);
    std::vector<std::string> siteHosts_;
    std::vector<std::string> imageHosts_;
};
