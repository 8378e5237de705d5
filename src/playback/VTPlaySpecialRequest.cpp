/*
 * Turns a loosely typed dictionary into a typed play request, or nullopt when it cannot. The
 * "type" entry picks the branch, and each branch checks its own required entries before building
 * anything, so a caller never gets a half-filled request.
 */
#include "playback/VTPlaySpecialRequest.h"

#include "service/VTJson.h"

#include <climits>

std::optional<VTPlaySpecialRequest> VTPlaySpecialRequest::fromUserInfo(const QVariantMap& userInfo) {
    const QString type = userInfo.value(QStringLiteral("type")).toString();
    const auto textOf = [&](const char* key) -> std::optional<QString> {
        const QVariant value = userInfo.value(QLatin1String(key));
        // The type check comes before toString, which would turn a number into text: an id stored
        // as the integer 123 is refused, as is a missing key, while an empty string passes.
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    const auto withId = [&](Kind kind, const char* key) -> std::optional<VTPlaySpecialRequest> {
        const auto id = textOf(key);
        if (!id)
            return std::nullopt;
        VTPlaySpecialRequest request;
        request.kind = kind;
        request.id = *id;
        return request;
    };

    if (type == QLatin1String("song"))
        return withId(Kind::Song, "start");
    if (type == QLatin1String("album")) {
        auto request = withId(Kind::Album, "aid");
        // The album window sends what special mode shows; a link sends the id only.
        if (request && userInfo.contains(QStringLiteral("title")))
            request->special = userInfo;
        return request;
    }
    if (type == QLatin1String("musician"))
        return withId(Kind::Musician, "musician_id");
    if (type == QLatin1String("soundtrack"))
        return withId(Kind::Soundtrack, "soundtrack_id");
    if (type == QLatin1String("channel")) {
        const auto cid = VTJson::integerOf(userInfo.value(QStringLiteral("cid")));
        const auto title = textOf("title");
        // The range is tested before the cast to int: 2147483648 is refused instead of becoming a
        // different channel number.
        if (!cid || !title || *cid > INT_MAX || *cid < INT_MIN)
            return std::nullopt;
        VTPlaySpecialRequest request;
        request.kind = Kind::Channel;
        request.cid = static_cast<int>(*cid);
        request.title = *title;
        return request;
    }
    // A missing or unknown type matches no branch and ends here.
    return std::nullopt;
}
