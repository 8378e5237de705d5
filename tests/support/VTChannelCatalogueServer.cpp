/*
 * Builds the test data for the channel menus in the two forms they arrive in: a property list
 * cache on disk and JSON answers from the scripted server. group() and channel() make the entries
 * for writeCache(), while answerAccount() scripts the account's requests and config() points the
 * program at this server.
 */
#include "VTChannelCatalogueServer.h"

#include "base/VTPropertyList.h"

#include <QDir>

QVariantMap VTChannelCatalogueServer::group(const QString& cate, const QVariantList& channels) {
    return {{QStringLiteral("cate"), cate}, {QStringLiteral("channels"), channels}};
}

QVariantMap VTChannelCatalogueServer::channel(const QVariant& id, const QString& name) {
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

QByteArray VTChannelCatalogueServer::channelList(const QByteArray& chls) {
    // The array is spliced in unchecked, so it must already be valid JSON: "[]" gives
    // {"status":true,"data":{"chls":[]}}.
    return QByteArray("{\"status\":true,\"data\":{\"chls\":") + chls + "}}";
}

bool VTChannelCatalogueServer::writeCache(const QString& dataFolder, const QVariantList& publicList,
                                          const QVariantList& suggest, double timestamp) {
    if (!QDir().mkpath(dataFolder))
        return false;
    return VTPropertyList::writeXmlFile(dataFolder + QStringLiteral("/channels.plist"),
                                        QVariantMap{{QStringLiteral("public"), publicList},
                                                    {QStringLiteral("en_public"), publicList},
                                                    {QStringLiteral("suggest"), suggest},
                                                    {QStringLiteral("timestamp"), timestamp}});
}

VTConfig VTChannelCatalogueServer::config() const {
    // Only these three hosts are redirected; the other settings keep their compiled defaults.
    VTConfig config = VTConfig::compiledDefaults();
    config.webBase = baseUrl();
    config.imageBase = baseUrl();
    config.catalogueBase = baseUrl();
    return config;
}

void VTChannelCatalogueServer::answerAccount(const QByteArray& promoted, const QByteArray& recent,
                                             const QByteArray& userInfo) {
    answer(QStringLiteral("/j/explore/promotion_chls"), VTScriptedAnswer::json(channelList(promoted)));
    answer(QStringLiteral("/j/explore/recent_chls"), VTScriptedAnswer::json(channelList(recent)));
    // Unlike the two lists, the user information is sent as the whole body, without the status and
    // data wrapper.
    answer(QStringLiteral("/j/v2/user_info"), VTScriptedAnswer::json(userInfo));
}
