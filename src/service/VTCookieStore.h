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
// Except when the key store was unavailable (locked, not running yet) while a sealed file was
// loaded: that file still holds the saved login, which the key store may open at the next start,
// so it is never replaced while its key cannot be had. Changes stay in memory meanwhile (one log
// line says so); each later write asks the key store again, at most once per retry interval. Once
// it answers, the file's cookies join those in memory (a cookie set or deleted since wins) and the
// file is written as usual: sealed, or replaced when its key turned out missing or wrong.
//
// QNetworkCookie has no discard flag: a cookie without an expiration date is a session cookie,
// which is what "discard" means to the store.

#include "base/VTExport.h"
#include "service/VTSecretKeyStore.h"

#include <QList>
#include <QNetworkCookie>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class VANTLE_EXPORT VTCookieStore {
public:
    static VTCookieStore& shared();

    // Where persistent cookies live; load() reads them (the file may be absent).
    void setStorageFile(const QString& path);
    QString storageFile() const;
    // Where the key of a sealed file lives; installed once before load(), kept for the process.
    void setKeyStore(std::shared_ptr<VTSecretKeyStore> keyStore);
    // How long a kept sealed file waits before the key store is asked again (kKeyRetryInterval).
    void setKeyRetryInterval(std::chrono::milliseconds interval);
    static constexpr std::chrono::seconds kKeyRetryInterval{60};
    // Merges the stored persistent cookies into memory, dropping expired ones. True when the file
    // was read (or does not exist); false when it cannot be read or is not a cookie file. A bad
    // file is left untouched until the next change replaces it.
    bool load();
    // Runs load() on a thread of its own and returns once that thread holds the store: every
    // other call waits until the load has finished. The start-up thus goes on while the secret
    // store is asked for the key, and the first request still carries the stored cookies.
    void startLoading();
    // Why the last load found a stored login it could not read (an encrypted file whose key the
    // secret store no longer holds, a store that is locked or does not run, a damaged file), for
    // the one report the program makes of it; the next call answers nothing. Waits for a load in
    // progress.
    std::optional<QString> takeLoginLostReason();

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
    // Stores the cookies of a file's JSON text; `keepCurrent` skips those changed in this run.
    bool mergeLocked(const QByteArray& json, bool keepCurrent);
    // False while the kept sealed file still cannot be opened; true once it no longer needs
    // keeping (its cookies then merged when its key was found).
    bool releaseKeptFileLocked();
    bool changedThisRunLocked(const QNetworkCookie& cookie) const;
    void noteRemovedLocked(const QNetworkCookie& cookie);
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
    // A sealed file that could not be opened because the key store was unavailable.
    bool keepingSealedFile_ = false;
    std::optional<QString> loginLostReason_; // under mutex_
    bool keptFileLogged_ = false;
    std::chrono::milliseconds keyRetryInterval_ = kKeyRetryInterval;
    std::chrono::steady_clock::time_point lastKeyAttempt_;
    // What was removed while the file was kept, so that its cookies do not come back.
    QList<QNetworkCookie> removedWhileKept_;
    QStringList domainsRemovedWhileKept_;
    bool clearedWhileKept_ = false;
    std::thread loader_;
};
