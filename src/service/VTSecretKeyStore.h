#pragma once
// Where the key of the login cookie file is kept: the desktop's secret store, installed by the
// application (VTCookieStore::setKeyStore); the cookie store works without one.
//
// Contract: every call is bounded (a store that does not answer in time counts as unavailable)
// and never asks the user anything (a locked store counts as unavailable). Calls come from any
// thread, one at a time. Reasons are short texts for a log line and never hold key material.

#include "base/VTExport.h"
#include "service/VTSecretKey.h"

#include <QString>

class VANTLE_EXPORT VTSecretKeyStore {
public:
    enum class Status {
        Found,      // `key` holds the stored key
        Missing,    // the store answered and holds no usable key
        Unavailable // no store runs, it is locked, refused, or did not answer in time
    };

    virtual ~VTSecretKeyStore() = default;

    virtual Status lookupKey(VTSecretKey& key, QString* reason) = 0;
    // Keeps `key` as the one key, replacing a stored one. False when the store is unavailable.
    virtual bool storeKey(const VTSecretKey& key, QString* reason) = 0;
};
