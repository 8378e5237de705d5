#pragma once
// The service's channel hosts for tests of the channel menus: a scripted server (VTTestServer)
// that the account, image and catalogue hosts point at, the catalogue cache the menus read (so no
// catalogue request is needed), and the account's channel lists.

#include "VTTestServer.h"

#include "base/VTConfig.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

class VTChannelCatalogueServer : public VTTestServer {
public:
    // A catalogue group: {"cate": cate, "channels": channels}.
    static QVariantMap group(const QString& cate, const QVariantList& channels);
    // A channel of a group: {"id": id, "name": name}.
    static QVariantMap channel(const QVariant& id, const QString& name);
    // An account channel answer holding the JSON array `chls`.
    static QByteArray channelList(const QByteArray& chls);

    // Writes the catalogue cache ("channels.plist") into `dataFolder`, made if missing:
    // `publicList` as the public and the English list, `suggest`, and `timestamp` as the time it
    // was fetched. False when it cannot be written.
    static bool writeCache(const QString& dataFolder, const QVariantList& publicList,
                           const QVariantList& suggest, double timestamp);

    // The compiled-in configuration with the account, image and catalogue hosts at this server.
    VTConfig config() const;

    // Scripts the account's answers: the promoted and recent channel lists (JSON arrays) and the
    // user's information (a JSON object, "Ann" by default).
    void answerAccount(const QByteArray& promoted, const QByteArray& recent,
                       const QByteArray& userInfo = "{\"name\":\"Ann\",\"user_id\":\"5\"}");
};
