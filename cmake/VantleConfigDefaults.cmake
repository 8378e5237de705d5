# Compiled-in hosts. Each is a scheme and host (optionally a port), no trailing slash.
# A JSON file given with --config FILE or $VANTLE_CONFIG overrides any of them at run time.
# The share key and IV are deliberately absent: they only ever come from that file.
set(VANTLE_WEB_BASE "https://douban.fm" CACHE STRING "Radio service web host")
set(VANTLE_MUSIC_DATA_BASE "https://api.douban.com" CACHE STRING "Music data host (album details)")
set(VANTLE_IMAGE_BASE "http://img3.douban.com" CACHE STRING "Image host (account pictures)")
set(VANTLE_MUSIC_SITE_BASE "https://music.douban.com" CACHE STRING "Music site (album page links)")
set(VANTLE_MAIN_SITE_BASE "http://www.douban.com" CACHE STRING "Main site (account pages)")
set(VANTLE_MICROBLOG_BASE "http://shuo.douban.com" CACHE STRING "The service's microblog (share form)")
set(VANTLE_CATALOGUE_BASE "http://vantle.example.org" CACHE STRING "Channel catalogue server")
set(VANTLE_NOTICE_BASE "http://vantle.example.org" CACHE STRING "Notice server")
set(VANTLE_SHARE_BASE "http://vantle.example.org" CACHE STRING "Share link server")
set(VANTLE_WEBSITE_BASE "https://vantle.example.org" CACHE STRING "The program's web site")
# The web share forms of the share menu.
set(VANTLE_FANFOU_BASE "https://fanfou.com" CACHE STRING "Fanfou (share form /sharer)")
set(VANTLE_SINA_WEIBO_BASE "https://service.weibo.com" CACHE STRING "Sina Weibo (share form /share/share.php)")
set(VANTLE_TWITTER_BASE "https://twitter.com" CACHE STRING "Twitter (share form /home)")
set(VANTLE_FACEBOOK_BASE "https://www.facebook.com" CACHE STRING "Facebook (share form /sharer.php)")
# The scrobbling services (their application key, secret and the user's credentials only ever
# come from the --config file).
set(VANTLE_LISTENBRAINZ_BASE "https://api.listenbrainz.org" CACHE STRING "ListenBrainz API host")
set(VANTLE_LASTFM_BASE "https://ws.audioscrobbler.com" CACHE STRING "Last.fm API host (/2.0/)")
set(VANTLE_LASTFM_AUTH_BASE "https://www.last.fm" CACHE STRING "Last.fm web site (/api/auth/)")
