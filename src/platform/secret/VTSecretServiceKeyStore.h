#pragma once
// The key of the login cookie file in the desktop's Secret Service (org.freedesktop.secrets on
// the session bus, through libsecret): one item with the attributes application "vantle" and
// purpose "cookie-file-key", labelled "Vantle login cookie key", holding the key as 64 lowercase
// hexadecimal digits.
//
// Only a service that already runs is used: none is started through the bus, since a keyring
// daemon started that way has no unlocked keyring and would only ask for a password. Each call
// gives up after `timeout` (the service counts as unavailable), and none ever shows a prompt: a
// locked item or keyring counts as unavailable. The key is written to the default keyring.
//
// libsecret is loaded by the first call (VTSecretLibrary); where it cannot be, the store counts as
// unavailable and the reason says why.

#include "base/VTExport.h"
#include "service/VTSecretKeyStore.h"

#include <chrono>

class VANTLE_EXPORT VTSecretServiceKeyStore : public VTSecretKeyStore {
public:
    static constexpr const char* kApplication = "vantle";
    static constexpr const char* kPurpose = "cookie-file-key";
    static constexpr const char* kLabel = "Vantle login cookie key";
    static constexpr const char* kSchema = "org.vantle.CookieFileKey";

    explicit VTSecretServiceKeyStore(std::chrono::milliseconds timeout = std::chrono::seconds(4));

    Status lookupKey(VTSecretKey& key, QString* reason) override;
    bool storeKey(const VTSecretKey& key, QString* reason) override;

private:
    std::chrono::milliseconds timeout_;
};
