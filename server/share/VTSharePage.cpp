/*
 * Builds the HTML for a shared song and for an unknown link as complete strings. render() escapes
 * each value of the record as it puts it into the markup, and page() wraps the result in the
 * common frame.
 */
#include "VTSharePage.h"

#include <cstdlib>

namespace {
// Inserts both arguments as they are, so callers must pass text that is already escaped.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta name=\"referrer\" content=\"no-referrer\"><title>" +
           title +
           "</title><style>body{font-family:sans-serif;max-width:36em;margin:2em auto;padding:0 1em}"
           "img{max-width:240px;border-radius:4px}</style></head><body>" +
           body + "</body></html>\n";
}
} // namespace

// One pass over the input, so the "&" of an inserted reference is not escaped again: "a<b" becomes
// "a&lt;b". Bytes of multi-byte UTF-8 characters pass unchanged.
std::string VTSharePage::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string VTSharePage::vantleLink(const VTShareRecord& r) {
    const unsigned long long sid = std::strtoull(r.sidHex.c_str(), nullptr, 16);
    return "vantle://song?key=" + std::to_string(sid) + "g" + r.ssid;
}

std::string VTSharePage::render(const VTShareRecord& r) {
    const std::string title = escape(r.title);
    std::string body;
    if (!r.cover.empty())
        body += "<p><img src=\"" + escape(r.cover) + "\" alt=\"" + escape(r.album) + "\"></p>";
    body += "<h1>" + title + "</h1>";
    body += "<p>" + escape(r.artist) + " &lt;" + escape(r.album) + "&gt;</p><ul>";
    if (!r.albumPage.empty())
        body += "<li><a href=\"" + escape(r.albumPage) + "\" rel=\"noopener noreferrer\">Album page</a></li>";
    body += "<li><a href=\"" + escape(vantleLink(r)) + "\">Play in Vantle</a></li></ul>";
    // The fallback fills only the <title> element; the heading stays empty for a song without a
    // title.
    return page(title.empty() ? "Shared song" : title, body);
}

std::string VTSharePage::notFound() {
    return page("Not found", "<h1>Not found</h1><p>No song is shared under this link.</p>");
}
