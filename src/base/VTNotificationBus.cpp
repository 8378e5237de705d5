/*
 * Keeps callbacks in a map guarded by one mutex. Tokens only count up and the map is ordered by
 * them, which is what makes post() deliver in the order of adding.
 */
#include "base/VTNotificationBus.h"

VTNotificationBus& VTNotificationBus::shared() {
    static VTNotificationBus bus;
    return bus;
}

VTNotificationBus::Token VTNotificationBus::addObserver(const QString& name, Callback callback) {
    std::lock_guard lock(mutex_);
    const Token token = next_++;
    observers_.emplace(token, Entry{name, std::make_shared<Callback>(std::move(callback))});
    return token;
}

void VTNotificationBus::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void VTNotificationBus::post(const QString& name, const void* sender, const QVariantMap& userInfo) {
    // The shared pointers keep a callback alive if it is removed during delivery; one already
    // collected here is still called.
    std::vector<std::shared_ptr<Callback>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, entry] : observers_)
            if (entry.name == name)
                targets.push_back(entry.callback);
    }
    // Called without the lock, so observers may add or remove observers or post again.
    for (const auto& callback : targets)
        (*callback)(name, sender, userInfo);
}
