/*
 * Finds and stores the cookie key through libsecret's blocking calls, made through the table
 * VTSecretLibrary resolves. Both public methods take the same path: check that the library loaded,
 * start a Deadline, open the running service, then search for the item or create it. One
 * cancellable goes into every blocking step, so the time limit covers their sum. Failures come
 * back as a status or false with a text in reason, which must not be null.
 */
#include "platform/secret/VTSecretServiceKeyStore.h"

#include "platform/secret/VTSecretLibrary.h"

#include <QByteArray>
#include <QFileInfo>

#include <condition_variable>
#include <mutex>
#include <string.h> // NOLINT(modernize-deprecated-headers): explicit_bzero
#include <thread>

namespace {

// Only called once api() was found loaded.
const VTSecretLibrary::Api& lib() {
    // Dereferences without a null test, so the public methods check api() before they build a
    // Deadline, whose constructor already comes through here.
    return *VTSecretLibrary::api();
}

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        // Zeroing the struct leaves the attribute slots after the second without a name, which
        // ends the list for libsecret.
        SecretSchema s{};
        s.name = VTSecretServiceKeyStore::kSchema;
        // With no flag set, a search matches the schema name as well as the attributes.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// The attributes of the one item; the strings are static.
GHashTable* newAttributes() {
    // The table gets no free functions, so releasing it leaves the static strings alone.
    GHashTable* attributes = lib().g_hash_table_new(lib().g_str_hash, lib().g_str_equal);
    lib().g_hash_table_insert(attributes, const_cast<char*>("application"),
                              const_cast<char*>(VTSecretServiceKeyStore::kApplication));
    lib().g_hash_table_insert(attributes, const_cast<char*>("purpose"),
                              const_cast<char*>(VTSecretServiceKeyStore::kPurpose));
    return attributes;
}

// Cancels every call made with cancellable() once the time is up. Sync libsecret calls run
// their own main loop, so the clock runs on a thread of its own.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : cancellable_(lib().g_cancellable_new()) {
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            // False means done_ was still unset when the limit passed; a spurious wake does not
            // cancel. expired_ is set before the cancel, so a caller whose call was cancelled
            // already finds it true.
            if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
                expired_ = true;
                lib().g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~Deadline() {
        {
            // Without the mutex the wake could fall between the watcher's test and its sleep, and
            // join() would then wait out the whole limit.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        // The watcher may still be cancelling, so it must end before the cancellable is released.
        watcher_.join();
        lib().g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool expired() {
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

template <typename T> struct GObjectRef {
    T* object = nullptr;
    ~GObjectRef() {
        if (object)
            lib().g_object_unref(object);
    }
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() { lib().g_clear_error(&error); }
};

QString describe(const char* what, GError* error, Deadline& deadline, std::chrono::milliseconds limit) {
    // A cancelled call's own error says only that it was cancelled, so the deadline is asked
    // first: "session bus: no answer within 4000 ms" with the default limit.
    if (deadline.expired())
        return QStringLiteral("%1: no answer within %2 ms").arg(QLatin1String(what)).arg(limit.count());
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        error ? QString::fromUtf8(error->message) : QStringLiteral("failed"));
}

// A session bus to ask: the address in the environment or the user's bus socket. Without one,
// GLib would try to launch a bus.
bool sessionBusConfigured() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR as /run/user/1000 this looks for /run/user/1000/bus.
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// The service, when one runs now; nothing is started through the bus.
SecretService* openRunningService(Deadline& deadline, std::chrono::milliseconds limit, QString* reason) {
    if (!sessionBusConfigured()) {
        *reason = QStringLiteral("no session bus");
        return nullptr;
    }
    ErrorHolder failure;
    GObjectRef<GDBusConnection> bus{
        lib().g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &failure.error)};
    if (!bus.object) {
        *reason = describe("session bus", failure.error, deadline, limit);
        return nullptr;
    }
    // NameHasOwner is answered by the bus daemon itself, whereas a call to the secrets name could
    // start the service. The -1 is GLib's default time limit; the cancellable can end the wait
    // sooner. The call consumes the floating argument, so only the reply needs an unref.
    GVariant* reply = lib().g_dbus_connection_call_sync(
        bus.object, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        lib().g_variant_new("(s)", "org.freedesktop.secrets"), reinterpret_cast<const GVariantType*>("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, deadline.cancellable(), &failure.error);
    if (!reply) {
        *reason = describe("session bus", failure.error, deadline, limit);
        return nullptr;
    }
    gboolean running = FALSE;
    lib().g_variant_get(reply, "(b)", &running);
    lib().g_variant_unref(reply);
    if (!running) {
        *reason = QStringLiteral("no Secret Service is running");
        return nullptr;
    }
    SecretService* service =
        lib().secret_service_open_sync(lib().secret_service_get_type(), nullptr, SECRET_SERVICE_NONE,
                                       deadline.cancellable(), &failure.error);
    if (!service)
        *reason = describe("Secret Service", failure.error, deadline, limit);
    return service;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The key of a stored secret: exactly 64 hexadecimal digits.
bool keyFromHex(const char* text, gsize size, VTSecretKey& key) {
    // The exact length keeps both indexes below in bounds; no terminating null is relied on.
    if (text == nullptr || size != VTSecretKey::kBytes * 2)
        return false;
    unsigned char raw[VTSecretKey::kBytes];
    bool ok = true;
    for (std::size_t i = 0; i < VTSecretKey::kBytes; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        // "3f" gives 3 and 15, so the byte is (3 << 4) | 15 = 63. A bad digit gives -1, which the
        // mask turns into 15, so raw counts only while ok holds.
        ok = ok && high >= 0 && low >= 0;
        raw[i] = static_cast<unsigned char>(((high & 15) << 4) | (low & 15));
    }
    if (ok)
        key.assign(raw, sizeof raw);
    // Unlike a plain memset, this is not optimised away for a buffer about to leave scope.
    explicit_bzero(raw, sizeof raw);
    return ok;
}

} // namespace

VTSecretServiceKeyStore::VTSecretServiceKeyStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

VTSecretKeyStore::Status VTSecretServiceKeyStore::lookupKey(VTSecretKey& key, QString* reason) {
    // The loop and the final test go by key.isValid(), so a key passed in must not count as found.
    key.wipe();
    if (!VTSecretLibrary::api()) {
        *reason = QString::fromUtf8(VTSecretLibrary::failure());
        return Status::Unavailable;
    }
    Deadline deadline(timeout_);
    GObjectRef<SecretService> service{openRunningService(deadline, timeout_, reason)};
    if (!service.object)
        return Status::Unavailable;

    ErrorHolder failure;
    GHashTable* attributes = newAttributes();
    // Locked items are listed, not unlocked: unlocking may prompt.
    GList* items = lib().secret_service_search_sync(service.object, schema(), attributes, SECRET_SEARCH_ALL,
                                                    deadline.cancellable(), &failure.error);
    lib().g_hash_table_unref(attributes);
    if (failure.error) {
        *reason = describe("search", failure.error, deadline, timeout_);
        return Status::Unavailable;
    }
    bool locked = false;
    bool unreadable = false;
    // Stops at the first usable key; locked and unreadable items are only noted, since a later one
    // may still serve.
    for (GList* l = items; l != nullptr && !key.isValid(); l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (lib().secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        if (!lib().secret_item_load_secret_sync(item, deadline.cancellable(), &failure.error)) {
            *reason = describe("reading the key", failure.error, deadline, timeout_);
            // GLib needs an empty error slot for each call, and the next item reuses this one.
            lib().g_clear_error(&failure.error);
            unreadable = true;
            continue;
        }
        if (SecretValue* value = lib().secret_item_get_secret(item)) {
            gsize size = 0;
            const gchar* text = lib().secret_value_get(value, &size);
            // Text that is no key leaves key invalid and the search goes on; if nothing else turns
            // up, the result is Missing.
            keyFromHex(text, size, key);
            lib().secret_value_unref(value);
        }
    }
    lib().g_list_free_full(items, lib().g_object_unref);
    if (key.isValid())
        return Status::Found;
    // A lock outranks a failed read and replaces its reason; Missing remains only when no item was
    // locked or unreadable.
    if (locked) {
        *reason = QStringLiteral("the keyring holding the key is locked");
        return Status::Unavailable;
    }
    if (unreadable)
        return Status::Unavailable;
    *reason = QStringLiteral("no key stored");
    return Status::Missing;
}

bool VTSecretServiceKeyStore::storeKey(const VTSecretKey& key, QString* reason) {
    if (!key.isValid()) {
        *reason = QStringLiteral("no key");
        return false;
    }
    if (!VTSecretLibrary::api()) {
        *reason = QString::fromUtf8(VTSecretLibrary::failure());
        return false;
    }
    Deadline deadline(timeout_);
    GObjectRef<SecretService> service{openRunningService(deadline, timeout_, reason)};
    if (!service.object)
        return false;
    ErrorHolder failure;
    GObjectRef<SecretCollection> collection{lib().secret_collection_for_alias_sync(
        service.object, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(),
        &failure.error)};
    // Null without an error means that no keyring has the default alias.
    if (!collection.object) {
        *reason = failure.error ? describe("default keyring", failure.error, deadline, timeout_)
                                : QStringLiteral("no default keyring");
        return false;
    }
    // Creating an item in a locked keyring would ask for its password.
    if (lib().secret_collection_get_locked(collection.object)) {
        *reason = QStringLiteral("the default keyring is locked");
        return false;
    }

    static const char digits[] = "0123456789abcdef";
    char hex[VTSecretKey::kBytes * 2];
    for (std::size_t i = 0; i < VTSecretKey::kBytes; ++i) {
        // The byte 0x3f becomes '3' then 'f', the order keyFromHex reads.
        hex[2 * i] = digits[key.data()[i] >> 4];
        hex[2 * i + 1] = digits[key.data()[i] & 15];
    }
    SecretValue* value = lib().secret_value_new(hex, gssize(sizeof hex), "text/plain");
    // The value holds its own copy, so the digits can leave the stack before the blocking call.
    explicit_bzero(hex, sizeof hex);
    GHashTable* attributes = newAttributes();
    // REPLACE overwrites an item with the same attributes, so storing again adds no second one to
    // this keyring.
    GObjectRef<SecretItem> item{lib().secret_item_create_sync(collection.object, schema(), attributes, kLabel,
                                                              value, SECRET_ITEM_CREATE_REPLACE,
                                                              deadline.cancellable(), &failure.error)};
    lib().g_hash_table_unref(attributes);
    lib().secret_value_unref(value);
    if (!item.object) {
        *reason = describe("storing the key", failure.error, deadline, timeout_);
        return false;
    }
    return true;
}
