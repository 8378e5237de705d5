#pragma once
// The one shared cookie store of the process.
//
// Thread-safe. Matching follows RFC 6265: a cookie whose domain begins with "." matches that host
// and its subdomains, one without matches the host exactly; path prefix matching; expired cookies
// are dropped; secure cookies go over https only. Session cookies (no expiry, or the discard flag)
// live in memory only; persistent ones are written to the storage file (mode 0600, replaced
// atomically) after every change and read back by load(). Cookie values never reach a log.
//
// With a key store installed (setKeyStore) the file is sealed (VTCookieCipher) under a key kept
// there; the first write creates the key. Without one, or while the key store is unavailable, the
// file is plain JSON as it always was. A plain file is read either way and sealed once a key can
// be had (load() rewrites it at once). A sealed file that cannot be opened (no key store, key
// missing, wrong key, changed or cut file) loads nothing: the user is logged out, one log line
// says why, and the file stays as it is until the next change replaces it. The key store is asked
// only when a file exists or a persistent cookie is written; once it was unavailable it is not
// asked again by this store.
//
// QNetworkCookie has no discard flag: a cookie without an expiration date is a session cookie,
// which is what "discard" means to the store.

#include "service/VTSecretKeyStore.h"

#include <QList>
#include <QNetworkCookie>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <thread>

class VTCookieStore {
public:
    static VTCookieStore& shared();

    // Where persistent cookies live; load() reads them (the file may be absent).
    void setStorageFile(const QString& path);
    QString storageFile() const;
    // Where the key of a sealed file lives; installed once before load(), kept for the process.
    void setKeyStore(std::shared_ptr<VTSecretKeyStore> keyStore);
    // Merges the stored persistent cookies into memory, dropping expired ones. True when the file
    // was read (or does not exist); false when it cannot be read or is not a cookie file. A bad
    // file is left untouched until the next change replaces it.
    bool load();
    // Runs load() on a thread of its own and returns once that thread holds the store: every
    // other call waits until the load has finished. The start-up thus goes on while the secret
    // store is asked for the key, and the first request still carries the stored cookies.
    void startLoading();

    QList<QNetworkCookie> allCookies() const;
    // The unexpired cookies to send to `url`, longest path first.
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const;

    // Adds or replaces the cookie with the same name, domain and path. An empty domain is not
    // accepted here (use setCookiesFromUrl to default it from an address). A cookie that has
    // already expired removes its stored namesake instead.
    void setCookie(const QNetworkCookie& cookie);
    // Removes the cookie with the same name, domain and path. Returns whether one was removed.
    bool deleteCookie(const QNetworkCookie& cookie);
    // Removes every cookie whose domain is exactly `domain` (".douban.fm" removes neither
    // "douban.fm" nor ".www.douban.fm"). Returns how many were removed.
    int deleteCookiesWithDomain(const QString& domain);
    void clear();

    // Stores cookies as a response from `url` would set them: empty domains become the host,
    // empty paths the default path of the address; a domain that does not cover the host, or is a
    // public suffix, is refused. Returns whether at least one cookie was accepted.
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url);
    // Derives the cookies that the Set-Cookie fields of `headers` set for `url` and stores them.
    void setCookiesFromResponseHeaders(const QList<QPair<QByteArray, QByteArray>>& headers, const QUrl& url);

    // A private store (tests); the process uses shared().
    VTCookieStore() = default;
    ~VTCookieStore();

private:
    // Returns whether the stored persistent cookies changed.
    bool storeLocked(const QNetworkCookie& cookie);
    bool loadLocked();
    // Writes the persistent cookies, sealed when a key can be had.
    void persistLocked();
    QByteArray plainTextLocked() const;
    bool sealInto(QByteArray& contents, const VTSecretKey& key) const;
    void writeLocked(const QByteArray& contents) const;
    enum class KeyResult {
        Ready,             // `key` holds the key (found, or created and stored when asked to)
        NoKeyStore,        // none installed
        Missing,           // the store holds no key and none was to be created
        Unavailable,       // the store was found unavailable before
        BecameUnavailable, // this call found it unavailable
    };
    // `reason` says why for a log line; it never holds key material.
    KeyResult keyLocked(VTSecretKey& key, bool create, QString* reason);
    void logLine(const QByteArray& text) const;
    mutable std::mutex mutex_;
    QList<QNetworkCookie> cookies_;
    QString storageFile_;
    std::shared_ptr<VTSecretKeyStore> keyStore_;
    bool keyStoreUnavailable_ = false;
    std::thread loader_;
};
