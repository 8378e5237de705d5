/*
 * Opens libsecret at run time and fills a table of function pointers, all or nothing. The load
 * runs once, inside the initialiser of a static, and its outcome stays for the life of the
 * process: a failed load is not tried again.
 */
#include "platform/secret/VTSecretLibrary.h"

#include <dlfcn.h>
#include <string>

namespace {
// Written only within load(), so reading it after table() has returned needs no lock.
std::string loadFailure;

const VTSecretLibrary::Api* load() {
    // RTLD_LOCAL: the symbols serve this table only, and no other library binds to them.
    void* handle = ::dlopen(VANTLE_SECRET_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        loadFailure =
            std::string("cannot load " VANTLE_SECRET_SONAME ": ") + (error ? error : "unknown error");
        return nullptr;
    }
    static VTSecretLibrary::Api api;
    std::string missing;
// Goes on after a missing symbol, so the failure text lists every absent name, joined by commas.
#define VT_SECRET_RESOLVE(name)                                                                              \
    api.name = reinterpret_cast<decltype(api.name)>(::dlsym(handle, #name));                                 \
    if (!api.name)                                                                                           \
        missing += missing.empty() ? #name : ", " #name;
    VT_SECRET_FUNCTIONS(VT_SECRET_RESOLVE)
#undef VT_SECRET_RESOLVE
    if (!missing.empty()) {
        loadFailure = VANTLE_SECRET_SONAME " has no " + missing;
        return nullptr;
    }
    return &api; // the handle stays open: GLib types cannot be unloaded
}

const VTSecretLibrary::Api* const* table() {
    static const VTSecretLibrary::Api* const functions = load(); // once, and thread-safe
    return &functions;
}
} // namespace

const VTSecretLibrary::Api* VTSecretLibrary::api() {
    return *table();
}

const char* VTSecretLibrary::failure() {
    return *table() ? "" : loadFailure.c_str();
}
