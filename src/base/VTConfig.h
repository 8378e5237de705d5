#pragma once
// Hosts of the service and of the program's own servers, and the share key and IV.
//
// Compiled-in defaults come from CMake cache variables (cmake/VantleConfigDefaults.cmake). A JSON
// object file given with --config FILE or $VANTLE_CONFIG overrides them key by key. The share key
// and IV are never compiled in, never logged and never printed.

#include "base/VTExport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct VANTLE_EXPORT VTConfig {
    QString webBase;       // playlists, login, captcha, user info, account channels
    QString musicDataBase; // album details
    QString imageBase;     // account pictures
    QString musicSiteBase; // album page links (douban_URL_prefix)
    QString mainSiteBase;  // account pages
    QString microblogBase; // the service's microblog share form
    QString catalogueBase; // channel catalogue server
    QString noticeBase;    // notice server
    QString shareBase;     // share link server
    QString websiteBase;   // the program's web site (help pages)
    QString fanfouBase;    // Fanfou's share form
    QString sinaWeiboBase; // Sina Weibo's share form
    QString twitterBase;   // Twitter's share form
    QString facebookBase;  // Facebook's share form
    QByteArray shareKey;   // AES-256 key, from the config file only
    QByteArray shareIV;    // AES IV, from the config file only

    // Scrobbling.
    QString listenBrainzBase; // ListenBrainz API (/1/submit-listens)
    QString lastfmBase;       // Last.fm API (/2.0/)
    QString lastfmAuthBase;   // Last.fm web site, where the user approves the program
    // Scrobbling credentials, from the config file only, never logged: the application's Last.fm
    // key and secret, and (headless) the user's ListenBrainz token and Last.fm session key.
    QString lastfmApiKey;
    QString lastfmSecret;
    QString listenBrainzToken;
    QString lastfmSessionKey;

    // The compiled-in defaults.
    static VTConfig compiledDefaults();

    // Overrides `base` with the keys of the JSON file. On failure returns nullopt and sets *error to
    // a message that names the file and, where there is one, the offending key.
    static std::optional<VTConfig> loadFile(const QString& path, const VTConfig& base, QString* error);

    // The configuration named by "--config FILE" (or "--config=FILE") in `args` (the program's
    // arguments, the program itself first), else by `environmentPath` ($VANTLE_CONFIG), laid over
    // the compiled-in defaults; the defaults alone when neither names a file. On failure returns
    // nullopt and sets *error as loadFile does.
    static std::optional<VTConfig> fromCommandLine(const QStringList& args, const QString& environmentPath,
                                                   QString* error);
    // fromCommandLine with $VANTLE_CONFIG; a file that cannot be used ends the process with a
    // message on the standard error stream naming the file and the key, and exit status 2.
    static VTConfig fromCommandLineOrExit(const QStringList& args);

    // The configuration in force; compiledDefaults() until setCurrent is called at start-up.
    static const VTConfig& current();
    static void setCurrent(const VTConfig& config);

    // The host name of webBase, e.g. "douban.fm".
    QString webHost() const;
    // "." followed by webHost(): the domain of the account's cookies.
    QString cookieDomain() const;

    // The keys a config file may hold.
    static QStringList keys();
};
