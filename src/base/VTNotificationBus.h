#pragma once
// The process-wide notification centre for named notifications ("playspecial",
// "accountstatechanged").
//
// post() delivers synchronously, on the posting thread, to every observer of the name in the order
// they were added; observers must be thread-safe or hop threads themselves. An observer may be
// removed from inside its own callback.

#include "base/VTExport.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class VANTLE_EXPORT VTNotificationBus {
public:
    using Callback =
        std::function<void(const QString& name, const void* sender, const QVariantMap& userInfo)>;
    using Token = std::uint64_t;

    static VTNotificationBus& shared();

    Token addObserver(const QString& name, Callback callback);
    void removeObserver(Token token);
    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});

private:
    struct Entry {
        QString name;
        std::shared_ptr<Callback> callback;
    };
    std::mutex mutex_;
    std::map<Token, Entry> observers_;
    Token next_ = 1;
};

inline const QString kPlaySpecialNotification = QStringLiteral("playspecial");
