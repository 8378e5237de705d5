#pragma once
// libcrypto, loaded the first time something needs it.
//
// Most runs never seal a share, and a process that maps OpenSSL at start holds about 1.5 MiB of
// it resident for nothing. The program therefore does not link libcrypto: api() loads it by the
// soname the build compiled against (never by a path from outside) and resolves the functions
// of VT_CRYPTO_FUNCTIONS by name into a table with the headers' own signatures.
//
// Every caller of OpenSSL goes through this table. A new caller adds the functions it calls to
// VT_CRYPTO_FUNCTIONS (for example EVP_aes_256_gcm, EVP_CIPHER_CTX_ctrl, EVP_DecryptInit_ex,
// EVP_DecryptUpdate, EVP_DecryptFinal_ex and RAND_bytes for an authenticated cipher) and calls
// api()->EVP_... instead of the function itself; nothing else changes.
//
// The library is loaded once and stays loaded. api() is safe from any thread; it returns null
// when the library or one of the functions is missing, and callers then fail as when OpenSSL
// refuses (a share cannot be sealed).

#include "base/VTExport.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#define VT_CRYPTO_FUNCTIONS(X)                                                                               \
    X(EVP_CIPHER_CTX_new)                                                                                    \
    X(EVP_CIPHER_CTX_free)                                                                                   \
    X(EVP_aes_256_cbc)                                                                                       \
    X(EVP_EncryptInit_ex)                                                                                    \
    X(EVP_EncryptUpdate)                                                                                     \
    X(EVP_EncryptFinal_ex)                                                                                   \
    X(EVP_aes_256_gcm)                                                                                       \
    X(EVP_CIPHER_CTX_ctrl)                                                                                   \
    X(EVP_DecryptInit_ex)                                                                                    \
    X(EVP_DecryptUpdate)                                                                                     \
    X(EVP_DecryptFinal_ex)                                                                                   \
    X(RAND_bytes)                                                                                            \
    X(OPENSSL_cleanse)

class VANTLE_EXPORT VTCryptoLibrary {
public:
    VTCryptoLibrary() = delete;

    struct Api {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is a name, not an expression
#define VT_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
        VT_CRYPTO_FUNCTIONS(VT_CRYPTO_MEMBER)
#undef VT_CRYPTO_MEMBER
    };

    // The functions, loading the library on the first call; null when it cannot be loaded.
    static const Api* api();
};
