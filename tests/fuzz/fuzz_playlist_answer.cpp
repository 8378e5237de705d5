// A playlist answer as the service (or whoever answers in its place) sends it: parsed, its song
// records turned into playable items as the fetcher does.
#include "playback/VTPlayableItem.h"
#include "service/VTJson.h"

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<nlohmann::json> answer = VTJson::parse(body);
    if (!answer || !answer->is_object())
        return 0;
    const QVariantMap object = VTJson::toVariant(*answer).toMap();
    (void)VTJson::integerOf(object.value(QStringLiteral("r")));
    const QVariant songs = object.value(QStringLiteral("song"));
    if (songs.typeId() != QMetaType::QVariantList)
        return 0;
    for (const QVariant& song : songs.toList())
        if (song.typeId() == QMetaType::QVariantMap)
            (void)VTPlayableItem::initWithDict(song.toMap());
    return 0;
}
