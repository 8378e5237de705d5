/*
 * Loads and saves the four credential fields as one JSON object, sealed or plain. load recognises
 * a sealed file by its content, not by whether a key store is present, so plain files stay
 * readable after a store appears. save seals whenever the store yields a key at that moment, so
 * the form on disk can change from one save to the next.
 */
#include "scrobble/VTScrobbleCredentials.h"

#include "service/VTCookieCipher.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
bool credentialsFail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}
} // namespace

VTScrobbleCredentials::VTScrobbleCredentials(QString path, std::shared_ptr<VTSecretKeyStore> keyStore)
    : path_(std::move(path)), keyStore_(std::move(keyStore)) {}

bool VTScrobbleCredentials::isSealedOnDisk() const {
    // Only the leading magic bytes are read, so no key is needed; a missing or unreadable file
    // counts as not sealed.
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) && VTCookieCipher::isSealed(file.read(VTCookieCipher::kMagicBytes));
}

bool VTScrobbleCredentials::load(QString* error) {
    // Cleared before anything can fail, so a failed load leaves empty fields and not those of an
    // earlier load. A save after that would replace the file with whatever the fields hold then.
    listenBrainzToken.clear();
    listenBrainzUser.clear();
    lastfmSessionKey.clear();
    lastfmUser.clear();
    QFile file(path_);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return credentialsFail(
            error, QStringLiteral("the scrobbling credentials cannot be read (%1)").arg(file.errorString()));
    QByteArray contents = file.readAll();
    if (VTCookieCipher::isSealed(contents)) {
        VTSecretKey key;
        QString reason;
        if (!keyStore_ || keyStore_->lookupKey(key, &reason) != VTSecretKeyStore::Status::Found)
            return credentialsFail(error,
                                   QStringLiteral("the scrobbling credentials are sealed and the key is not "
                                                  "available"));
        VTCookieCipher::Failure failure = VTCookieCipher::Failure::None;
        const std::optional<QByteArray> plain = VTCookieCipher::open(contents, key, &failure);
        if (!plain)
            return credentialsFail(error, QStringLiteral("the scrobbling credentials cannot be opened: %1")
                                              .arg(QLatin1String(VTCookieCipher::describe(failure))));
        contents = *plain;
    }
    const QJsonDocument document = QJsonDocument::fromJson(contents);
    // An empty file ends here as an error, unlike a missing one.
    if (!document.isObject())
        return credentialsFail(error, QStringLiteral("the scrobbling credentials file is not a JSON object"));
    const QJsonObject o = document.object();
    // A missing or non-string entry becomes an empty string and does not fail the load.
    listenBrainzToken = o.value(QStringLiteral("listenBrainzToken")).toString();
    listenBrainzUser = o.value(QStringLiteral("listenBrainzUser")).toString();
    lastfmSessionKey = o.value(QStringLiteral("lastfmSessionKey")).toString();
    lastfmUser = o.value(QStringLiteral("lastfmUser")).toString();
    return true;
}

bool VTScrobbleCredentials::save(QString* error) const {
    const QJsonObject o{{QStringLiteral("listenBrainzToken"), listenBrainzToken},
                        {QStringLiteral("listenBrainzUser"), listenBrainzUser},
                        {QStringLiteral("lastfmSessionKey"), lastfmSessionKey},
                        {QStringLiteral("lastfmUser"), lastfmUser}};
    QByteArray contents = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (keyStore_) {
        VTSecretKey key;
        QString reason;
        if (keyStore_->lookupKey(key, &reason) == VTSecretKeyStore::Status::Found) {
            const std::optional<QByteArray> sealed = VTCookieCipher::seal(contents, key);
            // Once a key was found, a failed sealing stops the save; it does not fall back to
            // plain JSON, and the file on disk stays as it was.
            if (!sealed)
                return credentialsFail(error, QStringLiteral("the scrobbling credentials cannot be sealed"));
            contents = *sealed;
        }
    }
    QSaveFile file(path_);
    // The order matters: permissions are narrowed before any content is written, and commit comes
    // last. QSaveFile writes to a temporary file and renames it on commit, so a failure at an
    // earlier step, such as a short write, leaves the previous file in place.
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    file.write(contents) == contents.size() && file.commit();
    if (!ok)
        return credentialsFail(
            error,
            QStringLiteral("the scrobbling credentials cannot be written (%1)").arg(file.errorString()));
    return true;
}
