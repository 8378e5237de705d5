// libsecret (GLib) comes before any Qt header: GLib's headers use the word "signals".
#include <libsecret/secret.h>

#include "platform/dbus/VTSecretKeyStore.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "service/VTCookieCipher.h"

namespace {

// How long a start may wait for the Secret Service (a daemon that is being activated, or one
// that waits for the user to unlock): after this the plain owner-only file is used.
constexpr auto kSecretServiceWait = std::chrono::seconds(5);

const SecretSchema* cookieKeySchema() {
    static const SecretSchema schema = {
        "org.vantle.CookieFileKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* kPurpose = "cookie-file";

void logLine(const char* what, GError* error) {
    // The message names the failure only; the key never appears in it.
    std::fprintf(stderr, "VTSecretKeyStore: %s%s%s\n", what, error ? ": " : "", error ? error->message : "");
}

QByteArray lookupOrCreate() {
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(cookieKeySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        logLine("no Secret Service to keep the cookie key in", error);
        g_error_free(error);
        return {};
    }
    if (stored) {
        const QByteArray key = QByteArray::fromBase64(QByteArray(stored));
        secret_password_free(stored);
        if (key.size() == VTCookieCipher::kKeyBytes)
            return key;
        logLine("the stored cookie key is not a key; a new one replaces it", nullptr);
    }
    const QByteArray key = VTCookieCipher::newKey();
    if (key.isEmpty())
        return {};
    const QByteArray encoded = key.toBase64();
    const gboolean stored_ok =
        secret_password_store_sync(cookieKeySchema(), SECRET_COLLECTION_DEFAULT, "Vantle cookie file key",
                                   encoded.constData(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (!stored_ok || error) {
        logLine("the cookie key could not be stored", error);
        if (error)
            g_error_free(error);
        return {};
    }
    return key;
}

// Runs `work` on a thread of its own and waits for it at most kSecretServiceWait; a call that
// hangs is left to finish on its own.
template <typename Result> Result bounded(Result (*work)(), Result fallback) {
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    std::thread([promise, work] { promise->set_value(work()); }).detach();
    if (future.wait_for(kSecretServiceWait) != std::future_status::ready) {
        logLine("the Secret Service did not answer in time", nullptr);
        return fallback;
    }
    return future.get();
}

bool clearKey() {
    GError* error = nullptr;
    secret_password_clear_sync(cookieKeySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

} // namespace

QByteArray VTSecretKeyStore::cookieFileKey() {
    return bounded<QByteArray>(&lookupOrCreate, QByteArray());
}

bool VTSecretKeyStore::forgetCookieFileKey() {
    return bounded<bool>(&clearKey, false);
}
