#pragma once
// libsecret, loaded the first time the key of the cookie file is needed.
//
// Most starts have no cookie file and set no persistent cookie, and a process that maps libsecret
// at start holds it, libgcrypt and libgpg-error resident for nothing (about 1 MiB). The program
// therefore does not link libsecret: api() loads it by the soname the build compiled against
// (never by a path from outside) and resolves the functions of VT_SECRET_FUNCTIONS by name into a
// table with the headers' own signatures. The GLib, GObject and GIO functions the key store calls
// are resolved through the same handle (libsecret's own dependencies), so the executable needs
// none of them at start either.
//
// The library is loaded once and stays loaded (GLib types cannot be unregistered). api() is safe
// from any thread; it returns null when the library or one of the functions is missing, and the
// key store then counts as unavailable.

#include "base/VTExport.h"

#include <libsecret/secret.h>

#define VT_SECRET_FUNCTIONS(X)                                                                               \
    X(secret_service_get_type)                                                                               \
    X(secret_service_open_sync)                                                                              \
    X(secret_service_search_sync)                                                                            \
    X(secret_item_get_locked)                                                                                \
    X(secret_item_load_secret_sync)                                                                          \
    X(secret_item_get_secret)                                                                                \
    X(secret_item_create_sync)                                                                               \
    X(secret_collection_for_alias_sync)                                                                      \
    X(secret_collection_get_locked)                                                                          \
    X(secret_value_new)                                                                                      \
    X(secret_value_get)                                                                                      \
    X(secret_value_unref)                                                                                    \
    X(g_bus_get_sync)                                                                                        \
    X(g_dbus_connection_call_sync)                                                                           \
    X(g_cancellable_new)                                                                                     \
    X(g_cancellable_cancel)                                                                                  \
    X(g_object_unref)                                                                                        \
    X(g_clear_error)                                                                                         \
    X(g_hash_table_new)                                                                                      \
    X(g_hash_table_insert)                                                                                   \
    X(g_hash_table_unref)                                                                                    \
    X(g_str_hash)                                                                                            \
    X(g_str_equal)                                                                                           \
    X(g_list_free_full)                                                                                      \
    X(g_variant_new)                                                                                         \
    X(g_variant_get)                                                                                         \
    X(g_variant_unref)

class VANTLE_EXPORT VTSecretLibrary {
public:
    VTSecretLibrary() = delete;

    struct Api {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is a name, not an expression
#define VT_SECRET_MEMBER(name) decltype(&::name) name = nullptr;
        VT_SECRET_FUNCTIONS(VT_SECRET_MEMBER)
#undef VT_SECRET_MEMBER
    };

    // The functions, loading the library on the first call; null when it cannot be loaded.
    static const Api* api();
    // Why api() is null, for a log line; empty while it is not.
    static const char* failure();
};
