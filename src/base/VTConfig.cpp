/*
 * Builds the table of server addresses and credentials from compiled-in values and an optional
 * JSON file, and publishes one such table to the whole process. The command line or the
 * environment picks the file, loadFile checks it key by key against the member tables, and one bad
 * entry rejects the whole file. Loading puts nothing in force: that takes a call to setCurrent,
 * after which current() hands out references to the new table.
 */
#include "base/VTConfig.h"

#include <QFile>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// Guards currentConfig and the list behind keptConfigs(). It does not cover the fields of a
// VTConfig, which callers read after the lock is released, so a published configuration must not
// be altered in place.
std::mutex configMutex;
VTConfig* currentConfig = nullptr;

// Ties a JSON key to the QString field it fills, so that loadFile and keys() work from the same
// rows. A QString setting without a row in one of the two tables below is refused as an unknown
// key.
struct BaseKey {
    const char* name;
    QString VTConfig::*member;
};

const BaseKey kBaseKeys[] = {
    {"webBase", &VTConfig::webBase},
    {"musicDataBase", &VTConfig::musicDataBase},
    {"imageBase", &VTConfig::imageBase},
    {"musicSiteBase", &VTConfig::musicSiteBase},
    {"mainSiteBase", &VTConfig::mainSiteBase},
    {"microblogBase", &VTConfig::microblogBase},
    {"catalogueBase", &VTConfig::catalogueBase},
    {"noticeBase", &VTConfig::noticeBase},
    {"shareBase", &VTConfig::shareBase},
    {"websiteBase", &VTConfig::websiteBase},
    {"fanfouBase", &VTConfig::fanfouBase},
    {"sinaWeiboBase", &VTConfig::sinaWeiboBase},
    {"twitterBase", &VTConfig::twitterBase},
    {"facebookBase", &VTConfig::facebookBase},
    {"listenBrainzBase", &VTConfig::listenBrainzBase},
    {"lastfmBase", &VTConfig::lastfmBase},
    {"lastfmAuthBase", &VTConfig::lastfmAuthBase},
};

// Texts that are no address (credentials).
const BaseKey kTextKeys[] = {
    {"lastfmApiKey", &VTConfig::lastfmApiKey},
    {"lastfmSecret", &VTConfig::lastfmSecret},
    {"listenBrainzToken", &VTConfig::listenBrainzToken},
    {"lastfmSessionKey", &VTConfig::lastfmSessionKey},
};

// A base is a scheme (http or https) and a host, optionally a port, no path and no trailing slash.
bool isValidBase(const QString& text) {
    // Strict mode rejects malformed text instead of quietly repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return false;
    // A lone slash already counts as a path: a host with port 8080 passes, but the same text with
    // a slash at the end has the path "/" and is refused.
    return url.path().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}
} // namespace

VTConfig VTConfig::compiledDefaults() {
    VTConfig c;
    c.webBase = QStringLiteral(VANTLE_WEB_BASE);
    c.musicDataBase = QStringLiteral(VANTLE_MUSIC_DATA_BASE);
    c.imageBase = QStringLiteral(VANTLE_IMAGE_BASE);
    c.musicSiteBase = QStringLiteral(VANTLE_MUSIC_SITE_BASE);
    c.mainSiteBase = QStringLiteral(VANTLE_MAIN_SITE_BASE);
    c.microblogBase = QStringLiteral(VANTLE_MICROBLOG_BASE);
    c.catalogueBase = QStringLiteral(VANTLE_CATALOGUE_BASE);
    c.noticeBase = QStringLiteral(VANTLE_NOTICE_BASE);
    c.shareBase = QStringLiteral(VANTLE_SHARE_BASE);
    c.websiteBase = QStringLiteral(VANTLE_WEBSITE_BASE);
    c.fanfouBase = QStringLiteral(VANTLE_FANFOU_BASE);
    c.sinaWeiboBase = QStringLiteral(VANTLE_SINA_WEIBO_BASE);
    c.twitterBase = QStringLiteral(VANTLE_TWITTER_BASE);
    c.facebookBase = QStringLiteral(VANTLE_FACEBOOK_BASE);
    c.listenBrainzBase = QStringLiteral(VANTLE_LISTENBRAINZ_BASE);
    c.lastfmBase = QStringLiteral(VANTLE_LASTFM_BASE);
    c.lastfmAuthBase = QStringLiteral(VANTLE_LASTFM_AUTH_BASE);
    return c;
}

std::optional<VTConfig> VTConfig::loadFile(const QString& path, const VTConfig& base, QString* error) {
    // Lets each check report and leave in one statement; with a null error pointer the message is
    // dropped.
    auto fail = [&](const QString& message) -> std::optional<VTConfig> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: cannot be read (%2)").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // The final false turns exceptions off, so bad syntax, an empty file included, comes back as a
    // discarded value.
    nlohmann::json json =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded())
        return fail(QStringLiteral("%1: is not JSON").arg(path));
    if (!json.is_object())
        return fail(QStringLiteral("%1: is not a JSON object").arg(path));

    // Work goes on in a copy: keys the file does not name keep the value from base, and a failure
    // halfway throws the copy away, so no half-applied configuration gets out.
    VTConfig config = base;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (key == QLatin1String("shareKey") || key == QLatin1String("shareIV")) {
            if (!it.value().is_string())
                return fail(QStringLiteral("%1: key \"%2\" must be a text").arg(path, key));
            // The text's bytes are taken as they stand, with no hex or Base64 decoding.
            const QByteArray value = QByteArray::fromStdString(it.value().get<std::string>());
            (key == QLatin1String("shareKey") ? config.shareKey : config.shareIV) = value;
            continue;
        }
        const BaseKey* text = nullptr;
        for (const BaseKey& k : kTextKeys)
            if (key == QLatin1String(k.name))
                text = &k;
        if (text) {
            if (!it.value().is_string())
                return fail(QStringLiteral("%1: key \"%2\" must be a text").arg(path, key));
            // Credentials skip the address check, and an empty text is accepted and replaces the
            // value from base.
            config.*(text->member) = QString::fromStdString(it.value().get<std::string>());
            continue;
        }
        const BaseKey* found = nullptr;
        for (const BaseKey& k : kBaseKeys)
            if (key == QLatin1String(k.name))
                found = &k;
        if (!found)
            return fail(QStringLiteral("%1: unknown key \"%2\"").arg(path, key));
        if (!it.value().is_string())
            return fail(QStringLiteral("%1: key \"%2\" must be an http or https address").arg(path, key));
        const QString value = QString::fromStdString(it.value().get<std::string>());
        if (!isValidBase(value)) {
            // The value is quoted only when it cannot hold credentials.
            const QString shown =
                value.contains(QLatin1Char('@')) ? QString() : QStringLiteral(": \"%1\"").arg(value);
            return fail(
                QStringLiteral("%1: key \"%2\" is not an http or https address of a host, without a path%3")
                    .arg(path, key, shown));
        }
        config.*(found->member) = value;
    }
    return config;
}

std::optional<VTConfig> VTConfig::fromCommandLine(const QStringList& args, const QString& environmentPath,
                                                  QString* error) {
    QString path;
    // Starts at 1 to pass over the program's own name. When the option is repeated the last one
    // wins: "--config a --config=b" loads b.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("--config")) {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
                if (error)
                    *error = QStringLiteral("--config needs a file");
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, and the index moves past it, so a
            // "--" in this place is a file name and does not end the scan.
            path = args.at(++i);
        } else if (arg.startsWith(QLatin1String("--config="))) {
            // Nine is the length of "--config=", so "--config=my.json" leaves "my.json".
            path = arg.mid(9);
            if (path.isEmpty()) {
                if (error)
                    *error = QStringLiteral("--config needs a file");
                return std::nullopt;
            }
        }
    }
    if (path.isEmpty())
        path = environmentPath;
    if (path.isEmpty())
        return compiledDefaults();
    return loadFile(path, compiledDefaults(), error);
}

VTConfig VTConfig::fromCommandLineOrExit(const QStringList& args) {
    QString error;
    const std::optional<VTConfig> config =
        fromCommandLine(args, qEnvironmentVariable("VANTLE_CONFIG"), &error);
    if (!config) {
        const QByteArray line = "vantle: bad configuration: " + error.toLocal8Bit() + "\n";
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
        // NOLINTNEXTLINE(concurrency-mt-unsafe): main's atexit handler joins the one thread running now
        std::exit(2);
    }
    return *config;
}

namespace {
// Every configuration made current stays alive, and reachable, until the process ends: references
// handed out by current() stay valid on every thread, also while the process exits. Tests change
// it a few hundred times at most.
std::vector<std::unique_ptr<VTConfig>>& keptConfigs() {
    // Allocated once and never deleted, so no static destructor can free the configurations at
    // exit. Callers must hold configMutex while they use the list.
    static auto* kept = new std::vector<std::unique_ptr<VTConfig>>;
    return *kept;
}
} // namespace

const VTConfig& VTConfig::current() {
    std::lock_guard lock(configMutex);
    // The defaults are built on the first call only if setCurrent has not run before it.
    if (!currentConfig) {
        keptConfigs().push_back(std::make_unique<VTConfig>(compiledDefaults()));
        currentConfig = keptConfigs().back().get();
    }
    return *currentConfig;
}

void VTConfig::setCurrent(const VTConfig& config) {
    std::lock_guard lock(configMutex);
    // Adds a copy instead of overwriting the old object, which another thread may be reading. A
    // reference taken earlier goes on showing the old values until its holder calls current()
    // again. Growth of the vector moves the pointers, not the configurations they own.
    keptConfigs().push_back(std::make_unique<VTConfig>(config));
    currentConfig = keptConfigs().back().get();
}

QString VTConfig::webHost() const {
    // The scheme and any port are dropped, so a webBase with port 8080 still gives the bare host.
    return QUrl(webBase).host();
}

QString VTConfig::cookieDomain() const {
    return QLatin1Char('.') + webHost();
}

QStringList VTConfig::keys() {
    QStringList list;
    for (const BaseKey& k : kBaseKeys)
        list << QLatin1String(k.name);
    for (const BaseKey& k : kTextKeys)
        list << QLatin1String(k.name);
    // These two are QByteArray fields that loadFile matches by name, outside both tables, so they
    // are added by hand.
    list << QStringLiteral("shareKey") << QStringLiteral("shareIV");
    return list;
}
