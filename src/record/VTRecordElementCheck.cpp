#include "record/VTRecordElementCheck.h"

#include <QString>

#include <iterator>
#include <utility>

namespace {

// The eight text attributes as keys of a play record file element, in column order; built once,
// since looking a map up by a literal would build the key each time.
const QString* textAttributeKeys() {
    static const QString keys[] = {QStringLiteral("sid"),        QStringLiteral("ssid"),
                                   QStringLiteral("aid"),        QStringLiteral("title"),
                                   QStringLiteral("albumtitle"), QStringLiteral("artist"),
                                   QStringLiteral("picture"),    QStringLiteral("url")};
    return keys;
}

} // namespace

int VTRecordElementCheck::attributeIndex(QStringView key) {
    static const QString ratingKey = QStringLiteral("rating_avg");
    static const QString dateKey = QStringLiteral("date");
    const QString* texts = textAttributeKeys();
    for (int i = 0; i < 8; ++i) {
        if (key == texts[i])
            return i;
    }
    if (key == ratingKey)
        return 8;
    if (key == dateKey)
        return 9;
    return -1;
}

VTRecordElementCheck::Element VTRecordElementCheck::check(const QVariantMap& dict) {
    Values values;
    const QString* texts = textAttributeKeys();
    for (int i = 0; i < 8; ++i)
        values[static_cast<size_t>(i)] = dict.value(texts[i]);
    values[8] = dict.value(QStringLiteral("rating_avg"));
    values[9] = dict.value(QStringLiteral("date"));
    return check(std::move(values));
}

VTRecordElementCheck::Element VTRecordElementCheck::check(Values&& values) {
    // A text value as the store keeps it: moved out of its variant, empty rather than null.
    auto takeText = [](QVariant& value) {
        QString text = std::move(*static_cast<QString*>(value.data()));
        if (text.isNull())
            text = QStringLiteral("");
        return text;
    };
    Element element;
    if (values[0].metaType().id() != QMetaType::QString)
        return element;
    element.hasSid = true;
    VTSong& song = element.song;
    song.sid = takeText(values[0]);
    // All ten present, each with the type the file format gives it: the store refuses what it
    // could not write back as the same file.
    for (size_t i = 1; i < 8; ++i) {
        if (values[i].metaType().id() != QMetaType::QString)
            return element;
    }
    const int ratingType = values[8].metaType().id();
    if (ratingType != QMetaType::Double && ratingType != QMetaType::Float &&
        ratingType != QMetaType::LongLong && ratingType != QMetaType::Int)
        return element;
    if (values[9].metaType().id() != QMetaType::QDateTime)
        return element;
    const QDateTime& date = *static_cast<const QDateTime*>(values[9].constData());
    if (!date.isValid())
        return element;
    QString* fields[] = {&song.ssid,   &song.aid,     &song.title, &song.albumtitle,
                         &song.artist, &song.picture, &song.url};
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = takeText(values[i + 1]);
    song.rating_avg = values[8].toDouble();
    song.date = date.toUTC();
    element.complete = true;
    return element;
}
