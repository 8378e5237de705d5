/*
 * Turns a parsed JSON album answer into label-keyed facts, a track list and an optional summary,
 * and builds the URL that asks for it. Parsing goes through two helpers: member() finds a key
 * without assuming its parent is an object, and textOf() accepts only strings and numbers, so a
 * wrongly typed part yields no text instead of an exception. The attribute table links the
 * answer's names to row keys, while the rating is formatted separately from its own object.
 */
#include "album/VTAlbumDetails.h"

#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace {

// The attribute names that fill a row, with the row's label key.
struct Row {
    const char* name;
    const char* key;
};
constexpr Row kAttributeRows[] = {
    {"title", "DETAIL_ALBUM"},         {"singer", "DETAIL_SINGER"},   {"version", "DETAIL_VERSION"},
    {"publisher", "DETAIL_PUBLISHER"}, {"pubdate", "DETAIL_PUBDATE"}, {"media", "DETAIL_MEDIA"},
    {"discs", "DETAIL_DISCS"},         {"ean", "DETAIL_EAN"},
};

// The text of a JSON value as the answer gives it: strings as they are, numbers in their decimal
// form; anything else is no text.
std::optional<QString> textOf(const nlohmann::json& value) {
    // The type is checked before each get, because nlohmann's get_ref and get throw on a mismatch.
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_number_integer())
        return QString::number(value.get<long long>());
    if (value.is_number_unsigned())
        return QString::number(value.get<unsigned long long>());
    // QString::number keeps six significant digits by default: 8.0 becomes "8" and 8.1234567
    // becomes "8.12346".
    if (value.is_number_float())
        return QString::number(value.get<double>());
    return std::nullopt;
}

// The returned pointer borrows from the given object, so it is valid only while the answer lives
// unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

// The rating key stands third here but has no entry in kAttributeRows, since fromJson fills it
// from "gd:rating".
const QList<const char*>& VTAlbumDetails::rowKeys() {
    static const QList<const char*> keys{"DETAIL_ALBUM",   "DETAIL_SINGER",    "DETAIL_DOUBAN_RATING",
                                         "DETAIL_VERSION", "DETAIL_PUBLISHER", "DETAIL_PUBDATE",
                                         "DETAIL_MEDIA",   "DETAIL_DISCS",     "DETAIL_EAN"};
    return keys;
}

QUrl VTAlbumDetails::requestUrl(const QString& base, const QString& aid) {
    // The album id is a path segment: percent-encoded, so it can never add path or query parts.
    QUrl url(base + QStringLiteral("/music/subject/") + QString::fromLatin1(QUrl::toPercentEncoding(aid)));
    url.setQuery(QStringLiteral("alt=json"));
    return url;
}

VTAlbumDetails VTAlbumDetails::fromJson(const nlohmann::json& answer, const QString& rateFormat) {
    VTAlbumDetails details;
    if (const nlohmann::json* attributes = member(answer, "db:attribute");
        attributes && attributes->is_array()) {
        for (const nlohmann::json& element : *attributes) {
            const nlohmann::json* name = member(element, "@name");
            if (!name || !name->is_string())
                continue;
            const nlohmann::json* value = member(element, "$t");
            const std::optional<QString> text = value ? textOf(*value) : std::nullopt;
            const std::string& n = name->get_ref<const std::string&>();
            // A track without readable text still adds an empty string, so later tracks keep their
            // positions.
            if (n == "track") {
                details.tracks.append(text.value_or(QString()));
                continue;
            }
            for (const Row& row : kAttributeRows) {
                if (n == row.name) {
                    // Without text nothing is inserted, so a value from an earlier attribute of
                    // that name survives.
                    if (text)
                        details.facts.insert(QLatin1String(row.key), *text);
                    break;
                }
            }
        }
    }
    if (const nlohmann::json* rating = member(answer, "gd:rating"); rating && rating->is_object()) {
        const nlohmann::json* average = member(*rating, "@average");
        const nlohmann::json* raters = member(*rating, "@numRaters");
        const QString a = average ? textOf(*average).value_or(QString()) : QString();
        const QString r = raters ? textOf(*raters).value_or(QString()) : QString();
        // The two-argument arg() substitutes in one pass: "%1 (%2)" with 8.5 and 120 gives "8.5
        // (120)", and a missing count gives "8.5 ()".
        details.facts.insert(QStringLiteral("DETAIL_DOUBAN_RATING"), rateFormat.arg(a, r));
    }
    if (const nlohmann::json* summary = member(answer, "summary")) {
        if (const nlohmann::json* text = member(*summary, "$t"))
            details.summary = textOf(*text);
    }
    return details;
}
