#include "service/VTCryptoLibrary.h"

#include <cstdio>
#include <dlfcn.h>

namespace {
const VTCryptoLibrary::Api* load() {
    // RTLD_LOCAL: the symbols serve this table only, and no other library binds to them.
    void* handle = ::dlopen(VANTLE_CRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "vantle: cannot load %s: %s\n", VANTLE_CRYPTO_SONAME, ::dlerror());
        return nullptr;
    }
    static VTCryptoLibrary::Api api;
    bool complete = true;
#define VT_CRYPTO_RESOLVE(name)                                                                              \
    api.name = reinterpret_cast<decltype(api.name)>(::dlsym(handle, #name));                                 \
    if (!api.name) {                                                                                         \
        std::fprintf(stderr, "vantle: %s has no %s\n", VANTLE_CRYPTO_SONAME, #name);                         \
        complete = false;                                                                                    \
    }
    VT_CRYPTO_FUNCTIONS(VT_CRYPTO_RESOLVE)
#undef VT_CRYPTO_RESOLVE
    return complete ? &api : nullptr; // the handle stays open: unloading OpenSSL is not safe
}
} // namespace

const VTCryptoLibrary::Api* VTCryptoLibrary::api() {
    static const Api* const functions = load(); // once, and thread-safe
    return functions;
}
