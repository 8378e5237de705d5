/*
 * Stores each panel call, in the order recorded, as a name, one argument and a main-thread flag,
 * under a mutex. The query methods work on the copy that calls() returns, so a test can inspect
 * the record while other threads still add to it. Only playDefaultChannel goes further and calls
 * the delegate.
 */
#pragma once
// A panel double: records every call with the thread it came on. playDefaultChannel asks the
// delegate to change to the default channel, as the real panel does through its channel menu.

#include "playback/VTPanelInterface.h"
#include "playback/VTPanelWindowDelegate.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <mutex>

class VTFakePanel : public VTPanelInterface {
public:
    struct Call {
        QString name;
        // An invalid QVariant when the call carried a null item or no dictionary.
        QVariant argument;
        bool onMainThread = false;
    };

    void setPlaying(bool playing) override { record("setPlaying", playing); }
    void setRated(bool rated) override { record("setRated", rated); }
    void setPlayingItem(const VTPlayableItemPtr& item) override {
        record("setPlayingItem", item ? item->musicInfo().value("sid") : QVariant());
    }
    void unlockUIWithError(bool error) override { record("unlockUIWithError", error); }
    void unlockUIWithPlaybackError() override { record("unlockUIWithPlaybackError", true); }
    void toggleSpecialWithDictionary(const std::optional<QVariantMap>& dict) override {
        record("toggleSpecialWithDictionary", dict ? QVariant(*dict) : QVariant());
    }
    QString switchToDefaultChannel() override {
        record("switchToDefaultChannel", defaultChannel);
        return defaultChannel;
    }
    void playDefaultChannel() override {
        // Recorded first, and the lock is free again before the delegate runs, so the delegate may
        // call back into this panel without a deadlock.
        record("playDefaultChannel", defaultChannel);
        if (delegate)
            delegate->channelChangedTo(defaultChannel);
    }
    void invokeChannelWithCid(int cid, const QString& title, bool play) override {
        record("invokeChannelWithCid", QVariantList{cid, title, play});
    }
    void togglePanel(bool fromSender) override { record("togglePanel", fromSender); }

    QList<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Goes through calls() without locking here: mutex_ is not recursive, and the returned copy
    // lives as long as the loop.
    QList<QVariant> argumentsOf(const QString& name) const {
        QList<QVariant> list;
        for (const Call& c : calls())
            if (c.name == name)
                list.append(c.argument);
        return list;
    }
    int count(const QString& name) const { return int(argumentsOf(name).size()); }
    QStringList names() const {
        QStringList list;
        for (const Call& c : calls())
            list.append(c.name);
        return list;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // Not owned, and not guarded by mutex_. While it is null, playDefaultChannel just records.
    VTPanelWindowDelegate* delegate = nullptr;
    QString defaultChannel = QStringLiteral("1");

private:
    void record(const char* name, const QVariant& argument) {
        // Needs an application object to compare with.
        const bool onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        std::lock_guard lock(mutex_);
        calls_.append({QString::fromLatin1(name), argument, onMain});
    }
    mutable std::mutex mutex_;
    QList<Call> calls_;
};
