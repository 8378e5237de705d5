#pragma once
// The one shared cookie store of the process.
//
// Thread-safe. Matching follows RFC 6265: a cookie whose domain begins with "." matches that host
// and its subdomains, one without matches the host exactly; path prefix matching; expired cookies
// are dropped; secure cookies go over https only. Session cookies (no expiry, or the discard flag)
// live in memory only; persistent ones are written to the storage file (mode 0600, replaced
// atomically) after every change and read back by load(). Cookie values never reach a log.

#include <QList>
#include <QNetworkCookie>
#include <QPair>
#include <QString>
#include <QUrl>

#include <mutex>

class VTCookieStore {
public:
    static VTCookieStore& shared();

    // Where persistent cookies live; load() reads them (the file may be absent).
    void setStorageFile(const QString& path);
    bool load();

    QList<QNetworkCookie> allCookies() const;
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const;

    // Adds or replaces the cookie with the same name, domain and path. An empty domain is not
    // accepted here (use setCookiesFromUrl to default it from an address).
    void setCookie(const QNetworkCookie& cookie);
    // Removes the cookie with the same name, domain and path. Returns whether one was removed.
    bool deleteCookie(const QNetworkCookie& cookie);
    void clear();

    // Stores cookies as a response from `url` would set them: empty domains become the host,
    // empty paths the default path of the address; a domain that does not cover the host is refused.
    void setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url);
    // Derives the cookies that the Set-Cookie fields of `headers` set for `url` and stores them.
    void setCookiesFromResponseHeaders(const QList<QPair<QByteArray, QByteArray>>& headers, const QUrl& url);

private:
    VTCookieStore() = default;
    void persistLocked() const;
    mutable std::mutex mutex_;
    QList<QNetworkCookie> cookies_;
    QString storageFile_;
};
