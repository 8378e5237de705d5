/*
 * Keeps cookies in one list in memory, picks those a request to a URL should carry, and saves the
 * persistent ones as JSON, sealed when a key can be had. Changes go through storeLocked(), which
 * tells whether the file's content is affected, and then persistLocked(), which gets the key,
 * seals and replaces the file. A sealed file whose key cannot be reached for now is kept; removals
 * made meanwhile are noted, so merging it later does not bring those cookies back. Methods ending
 * in Locked expect the caller to hold mutex_.
 */
#include "service/VTCookieStore.h"

#include "base/VTLockedLoader.h"
#include "base/VTLogText.h"
#include "service/VTCookieCipher.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkCookieJar>
#include <QSaveFile>
#include <utility>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Qt's own jar knows the public suffix list; its validation is only reachable from a subclass.
class PublicSuffixCheck : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::validateCookie;
};

// The session test comes first because a session cookie has no valid date to compare. A cookie
// whose date equals now is already expired.
bool isExpired(const QNetworkCookie& cookie, const QDateTime& now) {
    return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

bool isIpAddress(const QString& host) {
    return !QHostAddress(host).isNull();
}

// RFC 6265 5.1.3, with the store's convention: a leading "." marks a domain cookie.
bool domainMatches(const QString& cookieDomain, const QString& host) {
    if (cookieDomain.startsWith(QLatin1Char('.'))) {
        const QString bare = cookieDomain.mid(1);
        if (host == bare)
            return true;
        // The suffix includes the dot: ".b.test" matches "a.b.test" but not "ab.test". An IP
        // address has no parent domain, so a suffix match would mean nothing there.
        return !isIpAddress(host) && host.endsWith(cookieDomain);
    }
    return host == cookieDomain;
}

// RFC 6265 5.1.4.
bool pathMatches(const QString& cookiePath, const QString& requestPath) {
    if (cookiePath == requestPath)
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    // The index is in range: the request path starts with the cookie path and differs from it, so
    // it is longer. "/a" matches "/a/b" but not "/ab".
    return cookiePath.endsWith(QLatin1Char('/')) || requestPath.at(cookiePath.size()) == QLatin1Char('/');
}

QString requestPathOf(const QUrl& url) {
    const QString path = url.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// RFC 6265 5.1.4: the directory of the request path.
QString defaultPathOf(const QUrl& url) {
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" has its last slash at 2 and gives "/a"; "/a" has it at 0 and gives "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The domain a response from `host` may set, normalised; empty when it must be refused.
QString acceptedDomain(const QNetworkCookie& cookie, const QString& host) {
    QString domain = cookie.domain().toLower();
    if (domain.isEmpty())
        return host; // host-only cookie
    if (domain.startsWith(QLatin1Char('.')))
        domain = domain.mid(1);
    // Refuses a domain that was only a dot, and one with a trailing dot.
    if (domain.isEmpty() || domain.endsWith(QLatin1Char('.')))
        return {};
    // An address can set a cookie only for itself, and the result has no leading dot, so it stays
    // host-only.
    if (isIpAddress(host))
        return domain == host ? host : QString();
    // A host may name itself or a parent domain. The added dot keeps "ab.test" from setting
    // cookies for "b.test".
    if (host != domain && !host.endsWith(QLatin1Char('.') + domain))
        return {};
    QNetworkCookie probe = cookie;
    // Qt refuses a domain that is a public suffix; without this a host could set a cookie sent to
    // all the unrelated sites under that suffix.
    probe.setDomain(QLatin1Char('.') + domain);
    static const PublicSuffixCheck check;
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(host);
    if (!check.validateCookie(probe, origin))
        return {};
    return QLatin1Char('.') + domain;
}

// Name and value are raw bytes and may not be valid UTF-8, which makes the JSON library throw when
// it writes text; Base64 keeps them plain ASCII. plainTextLocked() passes only persistent cookies,
// so the expiry is a real date.
nlohmann::json toJson(const QNetworkCookie& cookie) {
    return {
        {"name", cookie.name().toBase64().toStdString()},
        {"value", cookie.value().toBase64().toStdString()},
        {"domain", cookie.domain().toStdString()},
        {"path", cookie.path().toStdString()},
        {"expires", cookie.expirationDate().toMSecsSinceEpoch()},
        {"secure", cookie.isSecure()},
        {"httpOnly", cookie.isHttpOnly()},
    };
}

// A missing or wrongly typed field rejects this entry alone, and mergeLocked() goes on with the
// rest. The two flags are the exception: absent or not boolean, they read as false.
std::optional<QNetworkCookie> fromJson(const nlohmann::json& entry) {
    if (!entry.is_object())
        return std::nullopt;
    auto text = [&](const char* key) -> std::optional<QString> {
        auto it = entry.find(key);
        if (it == entry.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto name = text("name");
    const auto value = text("value");
    const auto domain = text("domain");
    const auto path = text("path");
    auto expires = entry.find("expires");
    if (!name || !value || !domain || !path || expires == entry.end() || !expires->is_number_integer())
        return std::nullopt;
    QNetworkCookie cookie(QByteArray::fromBase64(name->toLatin1()),
                          QByteArray::fromBase64(value->toLatin1()));
    // Checked after decoding, because a name that is present can still decode to nothing.
    if (cookie.name().isEmpty() || domain->isEmpty())
        return std::nullopt;
    cookie.setDomain(*domain);
    cookie.setPath(path->isEmpty() ? QStringLiteral("/") : *path);
    cookie.setExpirationDate(QDateTime::fromMSecsSinceEpoch(expires->get<qint64>(), Qt::UTC));
    auto flag = [&](const char* key) {
        auto it = entry.find(key);
        return it != entry.end() && it->is_boolean() && it->get<bool>();
    };
    cookie.setSecure(flag("secure"));
    cookie.setHttpOnly(flag("httpOnly"));
    return cookie;
}

} // namespace

VTCookieStore& VTCookieStore::shared() {
    // Never destroyed: network threads may still read it while the process ends.
    static VTCookieStore* store = new VTCookieStore;
    return *store;
}

void VTCookieStore::setStorageFile(const QString& path) {
    std::lock_guard lock(mutex_);
    storageFile_ = path;
}

QString VTCookieStore::storageFile() const {
    std::lock_guard lock(mutex_);
    return storageFile_;
}

void VTCookieStore::setKeyStore(std::shared_ptr<VTSecretKeyStore> keyStore) {
    std::lock_guard lock(mutex_);
    keyStore_ = std::move(keyStore);
    // The flag spoke of the previous store; left set, it would make keyLocked() give up without
    // asking the new one.
    keyStoreUnavailable_ = false;
}

void VTCookieStore::setKeyRetryInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(mutex_);
    keyRetryInterval_ = interval;
}

VTCookieStore::~VTCookieStore() {
    // The loader runs loadLocked() on this object, so it has to end before the members are
    // destroyed.
    if (loader_.joinable())
        loader_.join();
}

void VTCookieStore::startLoading() {
    // An earlier load is waited for, so there is at most one loader. mutex_ is not held while
    // waiting, since that loader works with it.
    if (loader_.joinable())
        loader_.join();
    loader_ = VTLockedLoader::start(mutex_, [this] { loadLocked(); });
}

bool VTCookieStore::load() {
    std::lock_guard lock(mutex_);
    return loadLocked();
}

std::optional<QString> VTCookieStore::takeLoginLostReason() {
    std::lock_guard lock(mutex_);
    // Reading the reason also clears it, so one lost login is reported once.
    return std::exchange(loginLostReason_, std::nullopt);
}

// Returns true when the cookies were read or no file exists yet, and false when no path is set or
// the file cannot be read, opened with its key or understood.
bool VTCookieStore::loadLocked() {
    if (storageFile_.isEmpty())
        return false;
    QFile file(storageFile_);
    if (!file.exists())
        return true; // nothing stored: the secret store is not asked
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    file.close();
    const bool sealed = VTCookieCipher::isSealed(bytes);
    VTSecretKey key;
    if (sealed) {
        QString reason;
        // No key is created here: a new one could not open a file sealed under another.
        const KeyResult found = keyLocked(key, false, &reason);
        if (found != KeyResult::Ready) {
            // The key may well be there once the keyring is unlocked: the file is not replaced.
            const bool keep = found == KeyResult::Unavailable || found == KeyResult::BecameUnavailable;
            if (keep) {
                // From now on persistLocked() has to pass releaseKeptFileLocked() before it may
                // write. This attempt counts, so the next one waits a full keyRetryInterval_.
                keepingSealedFile_ = true;
                lastKeyAttempt_ = std::chrono::steady_clock::now();
            }
            logLine("cannot read the encrypted cookie file " + QFile::encodeName(storageFile_) + ": " +
                    reason.toUtf8() + (keep ? "; logged out, the file is kept" : "; logged out"));
            loginLostReason_ = reason;
            return false;
        }
        VTCookieCipher::Failure failure = VTCookieCipher::Failure::None;
        std::optional<QByteArray> plain = VTCookieCipher::open(bytes, key, &failure);
        if (!plain) {
            logLine("cannot read the encrypted cookie file " + QFile::encodeName(storageFile_) + ": " +
                    VTCookieCipher::describe(failure) + "; logged out");
            loginLostReason_ = QString::fromUtf8(VTCookieCipher::describe(failure));
            return false;
        }
        // From here on the bytes are JSON text, whichever form the file had.
        bytes = std::move(*plain);
    }
    if (!mergeLocked(bytes, false))
        return false;
    // A plain file is sealed as soon as a secret store can hold its key; without one it stays.
    if (!sealed && keyStore_) {
        QString reason;
        // The cookies are already loaded, so trouble from here on does not change the result. If
        // no key can be had or sealing fails, the plain file stays as it is.
        const KeyResult result = keyLocked(key, true, &reason);
        if (result == KeyResult::Ready) {
            QByteArray contents = plainTextLocked();
            if (sealInto(contents, key))
                writeLocked(contents);
        } else if (result == KeyResult::BecameUnavailable) {
            logLine("the secret store is unavailable (" + reason.toUtf8() +
                    "); the cookie file stays unencrypted");
        }
    }
    return true;
}

bool VTCookieStore::mergeLocked(const QByteArray& bytes, bool keepCurrent) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next check refuses.
    const nlohmann::json json =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("cookies") || !json["cookies"].is_array())
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const auto& entry : json["cookies"]) {
        const auto cookie = fromJson(entry);
        // With keepCurrent, memory is newer than the file, so a cookie set or removed in this run
        // wins over the stored one. If the file lists a cookie twice, the first entry wins with
        // keepCurrent, as it is then in memory, and the last one without it.
        if (cookie && !isExpired(*cookie, now) && !(keepCurrent && changedThisRunLocked(*cookie)))
            storeLocked(*cookie);
    }
    return true;
}

bool VTCookieStore::changedThisRunLocked(const QNetworkCookie& cookie) const {
    // clear() rules out all of the file's cookies, and a domain removal those with exactly that
    // domain.
    if (clearedWhileKept_ || domainsRemovedWhileKept_.contains(cookie.domain()))
        return true;
    auto same = [&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); };
    return std::any_of(cookies_.begin(), cookies_.end(), same) ||
           std::any_of(removedWhileKept_.begin(), removedWhileKept_.end(), same);
}

void VTCookieStore::noteRemovedLocked(const QNetworkCookie& cookie) {
    // Needed only while a file is kept; at other times the next write simply leaves the cookie
    // out.
    if (keepingSealedFile_)
        removedWhileKept_.append(cookie);
}

// True means the file may be overwritten: its cookies are merged into memory, or it is given up as
// unreadable. False means it has to stay, and the caller must not write.
bool VTCookieStore::releaseKeptFileLocked() {
    if (!keepingSealedFile_)
        return true;
    const auto now = std::chrono::steady_clock::now();
    // Cookie changes can come in quick succession and each may end up here, so between attempts
    // the answer is no without asking the secret store.
    if (now - lastKeyAttempt_ < keyRetryInterval_)
        return false;
    // Set before the file and the store are tried, so an attempt that fails at either also waits
    // the full interval.
    lastKeyAttempt_ = now;
    const QByteArray path = QFile::encodeName(storageFile_);
    QFile file(storageFile_);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        file.close();
        if (VTCookieCipher::isSealed(bytes)) {
            VTSecretKey key;
            QString why;
            // The store is asked directly because keyLocked() would answer Unavailable at once
            // while keyStoreUnavailable_ is set. Having no store at all counts as a missing key.
            switch (keyStore_ ? keyStore_->lookupKey(key, &why) : VTSecretKeyStore::Status::Missing) {
            case VTSecretKeyStore::Status::Unavailable:
                // Still locked: the file and the notes about removals stay for the next attempt.
                return false;
            case VTSecretKeyStore::Status::Missing:
                logLine("cannot read the encrypted cookie file " + path +
                        ": its key is not in the secret store; it is replaced");
                break;
            case VTSecretKeyStore::Status::Found: {
                VTCookieCipher::Failure failure = VTCookieCipher::Failure::None;
                const std::optional<QByteArray> plain = VTCookieCipher::open(bytes, key, &failure);
                if (plain && mergeLocked(*plain, true))
                    logLine("the secret store opened the encrypted cookie file " + path);
                else
                    logLine("cannot read the encrypted cookie file " + path + ": " +
                            QByteArray(plain ? "not a cookie file" : VTCookieCipher::describe(failure)) +
                            "; it is replaced");
                break;
            }
            }
        } else {
            mergeLocked(bytes, true); // written meanwhile by something else
        }
    }
    // The file's cookies are now in memory or given up, so the notes have served their purpose.
    // Clearing keyStoreUnavailable_ lets the keyLocked() call that follows in persistLocked() ask
    // again and seal the new file.
    keepingSealedFile_ = false;
    keyStoreUnavailable_ = false;
    removedWhileKept_.clear();
    domainsRemovedWhileKept_.clear();
    clearedWhileKept_ = false;
    return true;
}

QList<QNetworkCookie> VTCookieStore::allCookies() const {
    std::lock_guard lock(mutex_);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> list;
    for (const QNetworkCookie& c : cookies_)
        if (!isExpired(c, now))
            list.append(c);
    return list;
}

QList<QNetworkCookie> VTCookieStore::cookiesForUrl(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return {};
    const QString path = requestPathOf(url);
    const bool secureChannel = scheme == QLatin1String("https");
    const QDateTime now = QDateTime::currentDateTimeUtc();

    QList<QNetworkCookie> matching;
    {
        // The lock covers only the copying; the sort below works on a list of its own.
        std::lock_guard lock(mutex_);
        for (const QNetworkCookie& c : cookies_) {
            if (isExpired(c, now) || (c.isSecure() && !secureChannel))
                continue;
            if (domainMatches(c.domain(), host) && pathMatches(c.path(), path))
                matching.append(c);
        }
    }
    // Longer paths come first: "/a/b", then "/a", then "/". Being stable, the sort keeps equal
    // lengths in list order, and a cookie whose value changed has moved to the end of that list.
    std::stable_sort(matching.begin(), matching.end(), [](const QNetworkCookie& a, const QNetworkCookie& b) {
        return a.path().size() > b.path().size();
    });
    return matching;
}

void VTCookieStore::setCookie(const QNetworkCookie& cookie) {
    if (cookie.domain().isEmpty() || cookie.name().isEmpty())
        return;
    QNetworkCookie c = cookie;
    // Lowercased because cookiesForUrl() compares it with a lowercased host. The domain is
    // otherwise taken as given; the rules for what a response may set are applied in
    // setCookiesFromUrl().
    c.setDomain(cookie.domain().toLower());
    if (c.path().isEmpty())
        c.setPath(QStringLiteral("/"));
    std::lock_guard lock(mutex_);
    if (storeLocked(c))
        persistLocked();
}

bool VTCookieStore::deleteCookie(const QNetworkCookie& cookie) {
    std::lock_guard lock(mutex_);
    const QString domain = cookie.domain().toLower();
    const QString path = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
    // storeLocked() keeps at most one cookie for a name, domain and path, so the search can end at
    // the first match.
    for (qsizetype i = 0; i < cookies_.size(); ++i) {
        const QNetworkCookie& c = cookies_.at(i);
        if (c.name() == cookie.name() && c.domain() == domain && c.path() == path) {
            // Read before removeAt(), because c refers into the list and is no longer valid
            // afterwards. The file holds no session cookies, so removing one needs no write.
            const bool persistent = !c.isSessionCookie();
            noteRemovedLocked(c);
            cookies_.removeAt(i);
            if (persistent)
                persistLocked();
            return true;
        }
    }
    return false;
}

int VTCookieStore::deleteCookiesWithDomain(const QString& domain) {
    std::lock_guard lock(mutex_);
    const QString wanted = domain.toLower();
    // Noted even when no cookie in memory matches, because the kept file may hold some for this
    // domain.
    if (keepingSealedFile_)
        domainsRemovedWhileKept_.append(wanted);
    bool persistent = false;
    int removed = 0;
    // Runs backwards so that a removal does not shift an entry not yet looked at. The comparison
    // is exact: "b.test" leaves the cookies of ".b.test" alone.
    for (qsizetype i = cookies_.size() - 1; i >= 0; --i) {
        if (cookies_.at(i).domain() == wanted) {
            persistent = persistent || !cookies_.at(i).isSessionCookie();
            cookies_.removeAt(i);
            ++removed;
        }
    }
    if (persistent)
        persistLocked();
    return removed;
}

void VTCookieStore::clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
    // Set before persistLocked(), which may merge the kept file at once and would otherwise bring
    // the cleared cookies back.
    clearedWhileKept_ = keepingSealedFile_;
    persistLocked();
}

bool VTCookieStore::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    bool accepted = false;
    bool changed = false;
    std::lock_guard lock(mutex_);
    for (const QNetworkCookie& cookie : cookies) {
        if (cookie.name().isEmpty())
            continue;
        const QString domain = acceptedDomain(cookie, host);
        if (domain.isEmpty())
            continue;
        QNetworkCookie c = cookie;
        c.setDomain(domain);
        if (c.path().isEmpty() || !c.path().startsWith(QLatin1Char('/')))
            c.setPath(defaultPathOf(url));
        // storeLocked() stands on the left so that it runs for each cookie; the other way round,
        // the first change would keep the later cookies from being stored. The file is written
        // once, after the loop.
        changed = storeLocked(c) || changed;
        accepted = true;
    }
    if (changed)
        persistLocked();
    return accepted;
}

void VTCookieStore::setCookiesFromResponseHeaders(const QList<QPair<QByteArray, QByteArray>>& headers,
                                                  const QUrl& url) {
    QList<QNetworkCookie> cookies;
    for (const auto& [name, value] : headers)
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            cookies += QNetworkCookie::parseCookies(value);
    if (!cookies.isEmpty())
        setCookiesFromUrl(cookies, url);
}

// Returns whether the saved file would now differ, which is what callers use to decide on a write.
bool VTCookieStore::storeLocked(const QNetworkCookie& cookie) {
    bool changedPersistent = false;
    for (qsizetype i = 0; i < cookies_.size(); ++i) {
        if (cookies_.at(i).hasSameIdentifier(cookie)) {
            if (cookies_.at(i) == cookie)
                return false; // an answer repeating a cookie changes nothing on disk
            // If a session cookie replaces a persistent one, the old entry has to leave the file
            // although the new one is not written to it.
            changedPersistent = !cookies_.at(i).isSessionCookie();
            cookies_.removeAt(i);
            break;
        }
    }
    if (isExpired(cookie, QDateTime::currentDateTimeUtc())) {
        // Noted even if memory held no such cookie, because the kept file may still have it.
        noteRemovedLocked(cookie);
        return changedPersistent; // an expired cookie only deletes its namesake
    }
    cookies_.append(cookie);
    return changedPersistent || !cookie.isSessionCookie();
}

QByteArray VTCookieStore::plainTextLocked() const {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    nlohmann::json list = nlohmann::json::array();
    for (const QNetworkCookie& c : cookies_)
        if (!c.isSessionCookie() && !isExpired(c, now))
            list.push_back(toJson(c));
    return QByteArray::fromStdString(nlohmann::json{{"version", 1}, {"cookies", list}}.dump(1));
}

void VTCookieStore::persistLocked() {
    if (storageFile_.isEmpty())
        return;
    // Has to come before plainTextLocked(): releasing the file can add its cookies to the list,
    // and text made earlier would lack them.
    if (!releaseKeptFileLocked()) {
        // Said once only, since each further change would repeat it.
        if (!keptFileLogged_) {
            keptFileLogged_ = true;
            logLine("the encrypted cookie file " + QFile::encodeName(storageFile_) +
                    " is kept until the secret store can open it; cookie changes stay in memory");
        }
        return;
    }
    QByteArray contents = plainTextLocked();
    VTSecretKey key;
    QString reason;
    switch (keyLocked(key, true, &reason)) {
    case KeyResult::Ready:
        // Without a sealed text nothing is written, and the file on disk stays as it was.
        if (!sealInto(contents, key))
            return;
        break;
    case KeyResult::BecameUnavailable:
        logLine("the secret store is unavailable (" + reason.toUtf8() +
                "); the cookie file is written unencrypted");
        break;
    // Written as plain text with no further log line: either there is no store, or its failure was
    // already reported. Missing does not occur here, because keyLocked() is asked to create the
    // key.
    case KeyResult::NoKeyStore:
    case KeyResult::Unavailable:
    case KeyResult::Missing:
        break;
    }
    writeLocked(contents);
}

bool VTCookieStore::sealInto(QByteArray& contents, const VTSecretKey& key) const {
    std::optional<QByteArray> sealed = VTCookieCipher::seal(contents, key);
    if (!sealed) {
        // Never the plain text in place of a sealed file because of a local failure.
        logLine("cannot encrypt the cookie file " + QFile::encodeName(storageFile_));
        return false;
    }
    // Replaced only on success, so after a failure the caller still has its text.
    contents = std::move(*sealed);
    return true;
}

void VTCookieStore::writeLocked(const QByteArray& contents) const {
    QDir().mkpath(QFileInfo(storageFile_).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure on the
    // way leaves the old file whole. The cookies also stay in memory, and the next write contains
    // them all.
    QSaveFile file(storageFile_);
    // Owner-only before the first byte: the file holds login cookies.
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    file.write(contents) == contents.size() && file.commit();
    if (!ok) {
        file.cancelWriting();
        logLine("cannot write the cookie file " + QFile::encodeName(storageFile_) + ": " +
                file.errorString().toUtf8());
    }
}

// BecameUnavailable is returned for the failure itself and Unavailable after that, which lets
// callers log the trouble once. setKeyStore() and releaseKeptFileLocked() clear the flag and allow
// another try.
VTCookieStore::KeyResult VTCookieStore::keyLocked(VTSecretKey& key, bool create, QString* reason) {
    if (!keyStore_) {
        *reason = QStringLiteral("no secret store holds its key");
        return KeyResult::NoKeyStore;
    }
    if (keyStoreUnavailable_) {
        *reason = QStringLiteral("the secret store was unavailable");
        return KeyResult::Unavailable;
    }
    QString why;
    switch (keyStore_->lookupKey(key, &why)) {
    case VTSecretKeyStore::Status::Found:
        return KeyResult::Ready;
    case VTSecretKeyStore::Status::Missing:
        if (!create) {
            *reason = QStringLiteral("its key is not in the secret store");
            return KeyResult::Missing;
        }
        key = VTCookieCipher::newKey();
        // A new key counts only once the store has saved it; a file sealed under an unsaved key
        // could not be opened at the next start.
        if (key.isValid() && keyStore_->storeKey(key, &why))
            return KeyResult::Ready;
        // Leaves the caller without a key that nothing else holds.
        key.wipe();
        break;
    case VTSecretKeyStore::Status::Unavailable:
        break;
    }
    // Asked once: a store that did not answer is not waited for again on every change.
    keyStoreUnavailable_ = true;
    *reason = VTLogText::escaped(why.isEmpty() ? QStringLiteral("no answer") : why);
    return KeyResult::BecameUnavailable;
}

void VTCookieStore::logLine(const QByteArray& text) const {
    // Built whole and written with one call, so that output from another thread does not land
    // inside the line.
    const QByteArray line = "VTCookieStore: " + text + "\n";
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}
