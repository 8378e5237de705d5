/*
 * Reads JSON text into nlohmann values and carries them to and from QVariant. Text passes
 * nestsDeeperThan() before the parser, so an overdeep body is refused before a value is built from
 * it; parseAnswer() adds a log line to each refusal. toVariant() then walks the value recursively
 * under the same depth limit, and textOf() and integerOf() read single leaves of the result.
 * Nothing is kept between calls.
 */
#include "service/VTJson.h"

#include <QVariantList>
#include <QVariantMap>

#include <QLocale>

#include "base/VTLogText.h"

#include <cstdio>

#include <cmath>

namespace VTJson {

// A single pass with a counter; bracket kinds are not matched against each other. With maxDepth 1,
// "[[1]]" reaches depth 2 at its second bracket and gives true, while "[1][2]" drops back to 0 in
// between and gives false.
bool nestsDeeperThan(const char* text, qsizetype size, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so an escaped quote does not end the string. A
            // backslash as the last byte moves i past size, which ends the loop.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

std::optional<nlohmann::json> parse(const QByteArray& body, int maxDepth) {
    if (nestsDeeperThan(body.constData(), body.size(), maxDepth))
        return std::nullopt;
    // The false turns parse exceptions off: a syntax error yields a discarded value, tested below.
    nlohmann::json value =
        nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<nlohmann::json> parseAnswer(const QByteArray& body, const QString& request) {
    // parse() repeats this scan, but its nullopt cannot tell excess depth from bad syntax, and the
    // log line has to.
    if (nestsDeeperThan(body.constData(), body.size(), kMaxDepth)) {
        logRejected(request, QStringLiteral("nests deeper than %1 levels").arg(kMaxDepth));
        return std::nullopt;
    }
    std::optional<nlohmann::json> value = parse(body);
    if (!value)
        logRejected(request, body.isEmpty() ? QStringLiteral("empty body") : QStringLiteral("not JSON"));
    return value;
}

void logRejected(const QString& request, const QString& why) {
    // Both texts are escaped before they are joined, so a line break in either cannot split the
    // log line.
    const QByteArray line =
        (QStringLiteral("Rejected answer: %1: %2").arg(VTLogText::escaped(request), VTLogText::escaped(why)))
            .toUtf8() +
        '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

namespace {

QVariant toVariantAt(const nlohmann::json& value, int depth) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        // depth counts the containers around this one. The root is at 0, so the 32nd level is at
        // 31 and still converts, while the 33rd is at 32 and does not.
        if (depth >= kMaxDepth)
            return {};
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariantAt(it.value(), depth + 1));
        return map;
    }
    case nlohmann::json::value_t::array: {
        if (depth >= kMaxDepth)
            return {};
        QVariantList list;
        list.reserve(static_cast<qsizetype>(value.size()));
        for (const auto& element : value)
            list.append(toVariantAt(element, depth + 1));
        return list;
    }
    case nlohmann::json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return static_cast<qlonglong>(value.get<std::int64_t>());
    // nlohmann's parser stores an integer without a minus sign as unsigned: a parsed 5 becomes
    // qulonglong, -5 becomes qlonglong. Code that tests type ids must accept both.
    case nlohmann::json::value_t::number_unsigned:
        return static_cast<qulonglong>(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    case nlohmann::json::value_t::null:
        // A valid QVariant holding nullptr, which keeps JSON null apart from the invalid one
        // returned for overdeep values.
        return QVariant::fromValue(nullptr);
    default:
        return {};
    }
}

} // namespace

QVariant toVariant(const nlohmann::json& value) {
    return toVariantAt(value, 0);
}

nlohmann::json fromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        nlohmann::json obj = nlohmann::json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            obj[it.key().toStdString()] = fromVariant(it.value());
        return obj;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        nlohmann::json arr = nlohmann::json::array();
        for (const QVariant& v : value.toList())
            arr.push_back(fromVariant(v));
        return arr;
    }
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return static_cast<std::uint64_t>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    // The nullptr variant made by toVariant() lands here too, so null survives a round trip.
    default:
        return nullptr;
    }
}

QString textOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return {};
    }
}

std::optional<qint64> integerOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The bound lies just under 2^63 (about 9.223e18), beyond which the cast would be
        // undefined. 3.0 gives 3; 3.5 and NaN give nullopt.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace VTJson
