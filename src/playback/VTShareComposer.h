#pragma once
// The share of the playing song: the share dictionary, its text lines and the nine targets.
//
// share() builds the dictionary from the song record, asks the share server for a short link
// (VTService::shareLinkWithDictionary) and then, on the main thread, performs the target with the
// link, or with the album page when no link came. The targets are web forms opened through the
// URL opener: 1 the service's microblog, 2 Fanfou, 3 Sina Weibo, 4 Twitter, 5 Facebook; 6, 7
// and 8 (the macOS sharing services for Twitter, Facebook and Sina Weibo) open the same services'
// web forms with their own texts, since Linux desktops have no such services. 9 copies the short
// link through the clipboard hook and shows the link-copied notice; without a short link it does
// nothing at all. Every other index still requests the link and then does nothing.
//
// The dictionary holds seven entries; the cover image ("im") has no text form and nothing on this
// desktop takes an image, so it is left out. Values missing from the record are empty texts.
// Form values escape "&", "=" and "+" as well, so a title such as "Rock & Roll" arrives whole.

#include "base/VTExport.h"
#include "service/VTUrlEncoding.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class VANTLE_EXPORT VTShareComposer {
public:
    VTShareComposer() = delete;

    static constexpr int kShareTargetMicroblog = 1;
    static constexpr int kShareTargetFanfou = 2;
    static constexpr int kShareTargetSinaWeibo = 3;
    static constexpr int kShareTargetTwitter = 4;
    static constexpr int kShareTargetFacebook = 5;
    static constexpr int kShareTargetTwitterService = 6;
    static constexpr int kShareTargetFacebookService = 7;
    static constexpr int kShareTargetSinaWeiboService = 8;
    static constexpr int kShareTargetCopyLink = 9;

    // Shows the link-copied notice (the notification centre's copylinkNotificationWithURLStr).
    using LinkCopiedNotice = std::function<void(const QString& link)>;
    // Runs on the main thread once the share has done all it will do (tests wait for it).
    using Finished = std::function<void()>;

    // The dictionary of a song record: t, a, r, s, ss, i, al. None when "sid" is missing or is not
    // a decimal number ("s" is that number in lower-case hexadecimal: 1234567 gives 12d687).
    static std::optional<VTParams> shareDictionary(const QVariantMap& musicInfo);
    // "<title> - <artist> <<album>>  " (two trailing spaces).
    static QString textLine(const VTParams& dict);
    // "#nowplaying# #vantle# <title> - <artist> <<album>>".
    static QString hashtagLine(const VTParams& dict);
    // The address target `index` opens with `link`; none for 9 and unknown indices.
    static std::optional<QUrl> targetURL(int index, const QString& link, const VTParams& dict);

    // share(index): nothing without a song record holding a usable "sid". Main thread.
    static void share(int index, const QVariantMap& musicInfo, LinkCopiedNotice notice,
                      Finished finished = {});
    // share(index, shareItem, sharedict): performs one target with the link. Main thread.
    static void share(int index, const QString& shareItem, const VTParams& sharedict,
                      const LinkCopiedNotice& notice);
};
